#pragma once

#include <string>

// The descriptor of this process that path itself names in /proc, without following a link
// on the way: "<self>/fd/N" or a thread's "<self>/task/TID/fd/N", the folder resolved, so
// /proc/self/fd/1 and /proc/thread-self/fd/1 are 1. -1 for another process's or none.
int OwnDescriptorAt(const std::string &path);

// The descriptor of this process that path names through /proc, following links as the
// kernel would (/dev/stdout, /dev/fd/1, /proc/self/fd/1, /proc/thread-self/fd/1), or -1.
int OwnDescriptorNamed(const std::string &path);

// Whether fd is open for writing (not read-only, nor a mere O_PATH handle).
bool IsOpenForWriting(int fd);
