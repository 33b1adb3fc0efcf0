#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Runs the command-line cleaner on the arguments after the program name, reading standard
// input from in and writing to out and err. Returns the exit status.
int RunCleaner(const std::vector<std::string> &arguments, std::FILE *in, std::FILE *out,
               std::FILE *err);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, before anything else
// opens a file: otherwise the output file could become standard error and take the
// warnings. Standard input is opened for writing only and the others for reading only, so
// that using a closed stream still fails as it would have.
void OpenClosedStandardDescriptors();
