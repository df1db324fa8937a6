// What an engine's failure log must hold after one failing call: exactly one line, starting with
// the engine's name and the call, with the reason after it.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace varnek::test {

inline ::testing::AssertionResult isOneFailureLine(const std::string& logged,
                                                   const std::string& start,
                                                   const std::string& reason) {
    if (logged.empty() || logged.find('\n') != logged.size() - 1)
        return ::testing::AssertionFailure() << "not exactly one line: \"" << logged << "\"";
    if (logged.rfind(start, 0) != 0)
        return ::testing::AssertionFailure()
               << "does not start with \"" << start << "\": " << logged;
    if (logged.find(reason, start.size()) == std::string::npos)
        return ::testing::AssertionFailure() << "does not say \"" << reason << "\": " << logged;
    return ::testing::AssertionSuccess();
}

}  // namespace varnek::test
