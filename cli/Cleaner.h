#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Runs the command-line cleaner on the arguments after the program name, reading standard
// input from in and writing to out and err. Returns the exit status.
int RunCleaner(const std::vector<std::string> &arguments, std::FILE *in, std::FILE *out,
               std::FILE *err);
