# Archives that are the same bytes whenever they are made of the same files: every entry
# dated by the commit (SOURCE_DATE_EPOCH), in the byte order of the names, owned by
# root, with no extra fields. It serves three ways:
#
#   CPack, before it packs (CPACK_PRE_BUILD_SCRIPTS): the staged install tree's files
#       get the commit's time, which is all the Debian packages need (CPack sorts their
#       entries and dates them by SOURCE_DATE_EPOCH itself);
#   CPack, once it has packed (CPACK_POST_BUILD_SCRIPTS): the ZIP or tarball is written
#       again from the staged tree, since CPack's archive writer follows the order in
#       which the file system lists a folder;
#   cmake -DFOLDER=<folder> -DTOP=<name> -DARCHIVE=<file.zip|file.tar.gz>
#         -DSOURCE_DATE_EPOCH=<time> -P reproducible-archive.cmake
#       the archive of FOLDER/TOP, its entries under TOP/ (the debug ZIPs).

# Sets the time of every file and folder below `folder` to `epoch`.
function(drelm_set_times folder epoch)
    execute_process(COMMAND find ${folder} -exec touch -h -d @${epoch} {} +
                    COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Writes `archive` (.zip or .tar.gz) of folder/top.
function(drelm_write_archive folder top archive epoch)
    drelm_set_times(${folder}/${top} ${epoch})
    file(REMOVE ${archive})
    # zip keeps local times: UTC makes them the same anywhere.
    set(ENV{TZ} UTC)
    set(ENV{LC_ALL} C)
    if(archive MATCHES "\\.zip$")
        execute_process(COMMAND find ${top} COMMAND sort COMMAND zip -q -X -@ ${archive}
                        WORKING_DIRECTORY ${folder} COMMAND_ERROR_IS_FATAL ANY)
    elseif(archive MATCHES "\\.tar\\.gz$")
        execute_process(COMMAND tar --sort=name --format=gnu --mtime=@${epoch} --owner=0
                                --group=0 --numeric-owner -cf - ${top}
                        COMMAND gzip -9n OUTPUT_FILE ${archive}
                        WORKING_DIRECTORY ${folder} COMMAND_ERROR_IS_FATAL ANY)
    else()
        message(FATAL_ERROR "no archive format for ${archive}")
    endif()
endfunction()

if(CPACK_GENERATOR)
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_DRELM_SOURCE_DATE_EPOCH})
    if(NOT CPACK_PACKAGE_FILES)
        drelm_set_times(${CPACK_TEMPORARY_DIRECTORY} ${CPACK_DRELM_SOURCE_DATE_EPOCH})
    elseif(CPACK_GENERATOR MATCHES "^(ZIP|TGZ)$")
        get_filename_component(folder ${CPACK_TEMPORARY_DIRECTORY} DIRECTORY)
        get_filename_component(top ${CPACK_TEMPORARY_DIRECTORY} NAME)
        foreach(archive IN LISTS CPACK_PACKAGE_FILES)
            drelm_write_archive(${folder} ${top} ${archive} ${CPACK_DRELM_SOURCE_DATE_EPOCH})
        endforeach()
    endif()
else()
    drelm_write_archive(${FOLDER} ${TOP} ${ARCHIVE} ${SOURCE_DATE_EPOCH})
endif()
