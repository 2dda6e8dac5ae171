// A process killed while it writes: the file must be intact, and every change the
// library reported done well over a commit interval before the kill must be in it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support.h"

extern char **environ;

namespace {

using namespace std::chrono_literals;

// The writer's output, line by line, with the time each line arrived.
class Writer {
  public:
    explicit Writer(const std::string &path) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string program = DRELM_CRASH_WRITER;
        char *argv[] = {program.data(), const_cast<char *>(path.c_str()), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        input_ = fdopen(fds[0], "r");
    }
    ~Writer() {
        if (pid_ > 0) kill();
        if (input_) fclose(input_);
    }
    // The next key the writer reported, or 0 at the end of its output.
    int next() {
        int key = 0;
        return std::fscanf(input_, "%d", &key) == 1 ? key : 0;
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    FILE *input_ = nullptr;
};

TEST(Crash, KilledWriterLeavesAnIntactFileWithEveryEarlierChange) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        test::TempDir dir;
        const std::string path = dir.file("crash.db");
        Writer writer(path);
        // Let it write for a while, then note the last key it reported.
        auto start = std::chrono::steady_clock::now();
        int confirmed = 0;
        while (std::chrono::steady_clock::now() - start < 200ms + round * 100ms) {
            int key = writer.next();
            ASSERT_GT(key, 0) << "the writer stopped";
            confirmed = key;
        }
        // Well over a commit interval later, kill it in the middle of its writes.
        auto noted = std::chrono::steady_clock::now();
        int last = confirmed;
        while (std::chrono::steady_clock::now() - noted < 300ms) {
            int key = writer.next();
            if (key == 0) break;
            last = key;
        }
        writer.kill();

        test::Raw raw(path);
        EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(
            raw.scalar("SELECT count(*) FROM org_tab WHERE orgId <= " + std::to_string(confirmed)),
            std::to_string(confirmed));
        EXPECT_LE(std::stoi(raw.scalar("SELECT count(*) FROM org_tab")), last + 1);
    }
}

}  // namespace
