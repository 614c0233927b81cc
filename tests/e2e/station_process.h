// Another station as a real process: a forked child that opens a data file
// through the record store and keeps it open until the object is destroyed.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "model/declarations.h"
#include "records/store.h"

namespace kova {

// A second station: a forked process that opens `decl` shared through the
// store and keeps it open until the object is destroyed.
class StationHoldingFile {
public:
    StationHoldingFile(const std::string& dir, const FileDecl& decl) {
        int ready[2], stop[2];
        // Close-on-exec: a program the test runs meanwhile must not keep the
        // station's stop pipe open (the station would never see its end).
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(stop[1]);
            set_data_directory(dir);
            file(decl).open_shared();
            char c = errorcode() == 0 ? 'y' : 'n';
            if (write(ready[1], &c, 1) != 1) _exit(1);
            if (read(stop[0], &c, 1) < 0) _exit(1);   // returns 0 when the parent closes its end
            file(decl).close();
            _exit(0);
        }
        close(ready[1]);
        close(stop[0]);
        stop_ = stop[1];
        char c = 0;
        ok_ = read(ready[0], &c, 1) == 1 && c == 'y';
        close(ready[0]);
    }
    ~StationHoldingFile() {
        close(stop_);
        int status;
        waitpid(pid_, &status, 0);
    }
    bool ok() const { return ok_; }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
    bool ok_ = false;
};

}  // namespace kova
