// Collects what the log writes, for one test: a file sink at the given
// level, with standard error quietened to errors. The log is back to its
// start when the capture ends.
#pragma once
#include <cstdio>
#include <string>

#include "common/log.h"

struct log_capture {
    FILE* f = std::tmpfile();
    explicit log_capture(int level = LOG_DEBUG) {
        log_init();
        log_get_sink(0)->level = LOG_ERROR;
        log_add_sink(f, false, level);
    }
    ~log_capture() {
        log_init();
        std::fclose(f);
    }
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    std::string text() {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        return s;
    }
    // Occurrences of `what` in the text so far.
    int count(const std::string& what) {
        std::string t = text();
        int n = 0;
        for (size_t p = t.find(what); p != std::string::npos; p = t.find(what, p + what.size())) ++n;
        return n;
    }
};
