// Real pointer and keyboard input for the window tests, from xdotool.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

inline void xdotool(const std::string& arguments) {
    const std::string command = "xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}
