// The program-wide options as a test found them, put back when the test's scope ends.
#pragma once

#include "base/options.h"

class SavedOptions {
public:
    SavedOptions() : saved_(options) {}
    ~SavedOptions() { options = saved_; }
    SavedOptions(const SavedOptions&) = delete;
    SavedOptions& operator=(const SavedOptions&) = delete;

private:
    ProgramOptions saved_;
};
