// Removes a test's scratch directory when the test ends, also when a failed
// ASSERT leaves the test early. Declared right after the directory is made,
// it runs after the destructors of everything the test declares later (the
// handles and processes that may still hold the directory).
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <utility>

#include "tests/win/support/test_files.h"

class scratch_place_guard {
public:
    explicit scratch_place_guard(std::wstring directory)
        : directory_(std::move(directory))
    {
    }
    scratch_place_guard(const scratch_place_guard&) = delete;
    scratch_place_guard& operator=(const scratch_place_guard&) = delete;
    // A removal that fails is the test's failure, as when the test removed
    // the directory itself.
    ~scratch_place_guard()
    {
        try {
            remove_tree(directory_);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }

private:
    std::wstring directory_;
};
