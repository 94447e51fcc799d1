#pragma once
// Collects the texts a module loaded from outside shows the user: the module writes them to the file
// named by TAVRO_MESSAGE_LOG, which this sets for its life.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

class MessageLog {
public:
    MessageLog() {
        fd_ = mkstemp(name_);
        if (fd_ >= 0)
            setenv("TAVRO_MESSAGE_LOG", name_, 1);
    }
    ~MessageLog() { take(); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;
    bool ok() const { return fd_ >= 0; }
    // Stops collecting and returns what was shown.
    std::string take() {
        if (fd_ < 0)
            return text_;
        unsetenv("TAVRO_MESSAGE_LOG");
        std::ifstream in(name_);
        std::stringstream log;
        log << in.rdbuf();
        ::close(fd_);
        std::remove(name_);
        fd_ = -1;
        text_ = log.str();
        return text_;
    }

private:
    char name_[32] = "/tmp/tavro_messagesXXXXXX";
    int fd_ = -1;
    std::string text_;
};
