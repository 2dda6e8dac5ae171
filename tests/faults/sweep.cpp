/*
 * Runs one workload again and again with the fault at a different call each time, every run in a
 * forked child. runSweep() first makes a few runs whose N is out of reach, to learn how many calls
 * there are, then walks N upward and sorts each run into at most one outcome counter of the Tally.
 * runChild() joins the two processes: the child sends its result as lines of text closed by "end",
 * and the parent parses them under a deadline. The words of those lines and the offsets at which
 * they are cut must change on both sides together.
 */
#include "sweep.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro, Clang through __has_feature. The second test is
// nested because a preprocessor without __has_feature could not parse it within the same
// condition.
#define DRELM_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRELM_LEAK_CHECK 1
#endif
#endif
#ifdef DRELM_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace faults {
namespace {

// A run may take this long on a slow, sanitised build before it counts as hung.
constexpr int kRunSeconds = 120;
// Applies to each of the three lists of a Tally; the counters go on past it.
constexpr size_t kKeptDescriptions = 12;
constexpr int kCleanRuns = 3;
// Counted over the runs this shard makes, not over consecutive values of N.
constexpr int kMisses = 10;

struct Report {
    bool finished = false;  // the child wrote its whole report
    bool crashed = false;
    bool hung = false;
    bool leaked = false;
    // Set together with crashed; empty after a hang or a leak.
    std::string status;
    RunResult result;
};

// The report is read line by line, so a newline inside a text would cut it short and let its tail
// pass for a line of its own: "x\nend" would end the report early.
std::string oneLine(std::string text) {
    for (char &c : text)
        if (c == '\n') c = ' ';
    return text;
}

// In the child: the run, then its report, then the end of the process without the
// destructors and exit handlers a forked copy of the test program must not run.
[[noreturn]] void child(int out, const std::string &path, const RunOptions &options) {
    RunResult result = runWorkload(path, options);
    std::string text;
    text += "counted " + std::to_string(result.counted) + "\n";
    text += "fired " + std::to_string(result.fired) + "\n";
    text += "refused " + std::to_string(result.refusedCalls) + "\n";
    if (!result.fault.empty()) text += "fault " + oneLine(result.fault) + "\n";
    for (const Finding &f : result.findings)
        text += std::string("finding ") +
                (f.verdict == Verdict::Lost    ? "L "
                 : f.verdict == Verdict::Twice ? "T "
                                               : "W ") +
                oneLine(f.text) + "\n";
#ifdef DRELM_LEAK_CHECK
    // The recoverable check returns instead of ending the process, so the rest of the report can
    // still be written.
    if (__lsan_do_recoverable_leak_check()) text += "leak\n";
#endif
    // Must stay the last line: without it the parent takes the report as cut off and the child as
    // crashed.
    text += "end\n";
    size_t done = 0;
    // A pipe may take part of the text at a time, so the loop goes on from what was written. If a
    // write fails the "end" line is missing and the parent sees that.
    while (done < text.size()) {
        ssize_t n = ::write(out, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(out);
    std::remove(path.c_str());
    std::remove((path + "-journal").c_str());
    _exit(0);
}

Report runChild(const std::string &path, const RunOptions &options) {
    Report report;
    int fds[2];
    if (pipe(fds) != 0) {
        report.crashed = true;
        report.status = "no pipe";
        return report;
    }
    // The child gets a copy of the stdio buffers; emptying them first keeps text of the parent
    // from being printed a second time by the child.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        child(fds[1], path, options);
    }
    ::close(fds[1]);
    std::string text;
    // The child writes after its workload has ended, so this one deadline covers the whole run and
    // not just the transfer. The steady clock keeps a change of the system time out of it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunSeconds);
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            report.hung = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p = {fds[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the time left is worked out
        // again and a hang is decided.
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // End of file comes when the last write end closes, which is why the parent has closed its
        // own copy; a child that dies closes its end too.
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    // Reaps the child, killed or not, so that a long sweep leaves no zombies. The files are
    // removed here as well because a child that died did not get to it.
    waitpid(pid, &status, 0);
    std::remove(path.c_str());
    std::remove((path + "-journal").c_str());

    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        auto rest = [&](size_t n) { return line.size() > n ? line.substr(n) : std::string(); };
        if (line.rfind("counted ", 0) == 0) report.result.counted = std::stoll(rest(8));
        if (line.rfind("fired ", 0) == 0) report.result.fired = std::stoll(rest(6));
        if (line.rfind("refused ", 0) == 0) report.result.refusedCalls = std::stoi(rest(8));
        if (line.rfind("fault ", 0) == 0) report.result.fault = rest(6);
        // In "finding L text" the verdict letter is at 8 and the text starts at 10, after "finding
        // ", the letter and a blank.
        if (line.rfind("finding ", 0) == 0)
            report.result.findings.push_back(Finding{line[8] == 'L'   ? Verdict::Lost
                                                     : line[8] == 'T' ? Verdict::Twice
                                                                      : Verdict::Wrong,
                                                     rest(10)});
        if (line == "leak") report.leaked = true;
        if (line == "end") report.finished = true;
    }
    // An exit status of 0 is not enough: a child whose report lacks its last line counts as
    // crashed too. A hung child is left out, since the SIGKILL sent above would look like a crash
    // of its own.
    if (!report.hung && (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !report.finished)) {
        report.crashed = true;
        report.status = WIFSIGNALED(status)
                            ? "killed by signal " + std::to_string(WTERMSIG(status))
                            : "ended with status " + std::to_string(WEXITSTATUS(status));
    }
    return report;
}

// Cuts the description at " #", so that faults of one kind share an entry in byCall: "a #3" and "a
// #7" both give "a".
std::string firstCall(const std::string &fault) {
    size_t hash = fault.find(" #");
    return hash == std::string::npos ? fault : fault.substr(0, hash);
}

void keep(std::vector<std::string> &list, const std::string &text) {
    if (list.size() < kKeptDescriptions) list.push_back(text);
}

}  // namespace

Tally runSweep(const Sweep &sweep, const std::string &directory, int shard, int shards) {
    Tally tally;
    // Runs without a fault count the calls and prove the checks sound: nothing may be
    // refused or found. How many calls a run makes varies with the worker's timing (its
    // commits fall between different calls), so the sweep takes the most of a few runs
    // and goes on as long as some run without a fault has made that many (a run with
    // one makes more, retrying, but only after the fault) ...
    RunOptions clean = sweep.options;
    // No run makes that many calls, so the plan counts without injecting.
    clean.plan.n = INT64_MAX;
    tally.fewestCalls = INT64_MAX;
    for (int i = 0; i < kCleanRuns; ++i) {
        Report first = runChild(directory + "/clean.db", clean);
        tally.cleanCount = std::max(tally.cleanCount, first.result.counted);
        tally.fewestCalls = std::min(tally.fewestCalls, first.result.counted);
        // A single bad run without a fault ends the sweep, as later findings could not be put down
        // to the fault.
        if (first.crashed || first.hung || first.leaked || !first.result.findings.empty() ||
            first.result.refusedCalls != 0) {
            ++tally.wrong;
            std::string text = "the run without a fault: ";
            text += first.crashed  ? first.status
                    : first.hung   ? "hung"
                    : first.leaked ? "leaked"
                                   : "";
            text += " refused " + std::to_string(first.result.refusedCalls);
            for (const Finding &f : first.result.findings) text += "; " + f.text;
            keep(tally.failures, text);
            return tally;
        }
    }
    // ... and past that, until several runs in a row no longer reach their N.
    int64_t limit = tally.cleanCount;
    int misses = 0;
    for (int64_t n = 1; n <= limit || (misses < kMisses && !sweep.only); ++n) {
        // With 4 shards, shard 1 takes N = 1, 5, 9 and shard 0 takes 4, 8, 12. shards must not be
        // 0, and shard must lie below it.
        if (sweep.only ? n != sweep.only : n % shards != shard) continue;
        RunOptions options = sweep.options;
        options.plan.n = n;
        Report report = runChild(directory + "/run-" + std::to_string(n) + ".db", options);
        ++tally.runs;
        tally.lastN = n;
        // A run that did not reach its N is one more run without a fault; if it counted more calls
        // than the earlier ones, the sweep is lengthened to match.
        if (report.result.fired == 0) limit = std::max(limit, report.result.counted);
        const RunResult &r = report.result;
        std::string where = std::string(sweep.name) + " N=" + std::to_string(n) + " (" +
                            (r.fault.empty() ? "no fault injected" : r.fault) + ")";
        misses = r.fired > 0 ? 0 : misses + 1;
        if (r.fired > 0) {
            ++tally.fired;
            ++tally.byCall[firstCall(r.fault)];
        }
        // Keeps the first text of each verdict, enough to describe the run in one line.
        bool wrong = false, lost = false, twice = false;
        std::string lostText, wrongText, twiceText;
        for (const Finding &f : r.findings) {
            if (f.verdict == Verdict::Twice) {
                if (!twice) twiceText = f.text;
                twice = true;
            } else if (f.verdict == Verdict::Lost) {
                if (!lost) lostText = f.text;
                lost = true;
            } else {
                if (!wrong) wrongText = f.text;
                wrong = true;
            }
        }
        // The order ranks the outcomes: a hang hides a crash, a crash a leak, and a write applied
        // twice comes before a wrong or lost one. A run with several findings is therefore counted
        // once, under the gravest.
        if (report.hung) {
            ++tally.hung;
            keep(tally.failures, where + ": hung");
        } else if (report.crashed) {
            ++tally.crashed;
            keep(tally.failures, where + ": " + report.status);
        } else if (report.leaked) {
            ++tally.leaked;
            keep(tally.failures, where + ": leaked (LeakSanitizer's report above)" +
                                     (wrong ? "; " + wrongText : std::string()));
        } else if (twice) {
            ++tally.twice;
            keep(tally.doubles, where + ": " + twiceText);
        } else if (wrong) {
            ++tally.wrong;
            keep(tally.failures, where + ": " + wrongText);
        } else if (lost) {
            ++tally.lost;
            keep(tally.losses, where + ": " + lostText);
        } else if (r.fired > 0) {
            // Reached without findings. A run whose fault did not fire adds to neither counter.
            if (r.refusedCalls > 0)
                ++tally.refused;
            else
                ++tally.unseen;
        }
    }
    return tally;
}

// The counters cover all runs of the shard, while the FAIL, LOST and TWICE lines stop at
// kKeptDescriptions, so there can be fewer lines than the counts suggest.
std::string Tally::summary(const char *name) const {
    std::ostringstream out;
    out << name << ": " << cleanCount << " counted calls without a fault (" << fewestCalls
        << " in the shortest of " << kCleanRuns << " runs); " << runs << " runs (N up to " << lastN
        << "), the fault injected in " << fired << "\n"
        << "  no effect seen " << unseen << ", documented refusals " << refused
        << ", acknowledged writes lost " << lost << ", applied twice " << twice << ", wrong "
        << wrong << ", crashed " << crashed << ", leaked " << leaked << ", hung " << hung
        << "\n  first failing call:";
    for (const auto &entry : byCall) out << " " << entry.first << " " << entry.second;
    out << "\n";
    for (const std::string &f : failures) out << "  FAIL " << f << "\n";
    for (const std::string &l : losses) out << "  LOST " << l << "\n";
    for (const std::string &d : doubles) out << "  TWICE " << d << "\n";
    return out.str();
}

}  // namespace faults
