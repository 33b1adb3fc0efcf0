#pragma once

#include "files/TemporaryFileCleanup.h"

#include <string>
#include <vector>

#include <sys/types.h>

// The old bytes of a file about to be rewritten in place, kept in a named, synced file until
// the new bytes are synced, so that no crash, kill -9 or power loss can leave the file half
// new and half old: RestoreInterruptedRewrites puts them back later. The copy lies beside the
// file (".lorvandine-PID-RANDOM.backup"), or in backupFallbackFolder() when that folder cannot
// hold it; it keeps the file's holes. It starts with a header naming the file (its path,
// device and inode) and the size of the old bytes, written last, so that a copy cut short is
// known for one and never restored.
class RewriteBackup
{
public:
    // Copies the bytes of the file open for reading as fd, found at target; throws
    // std::runtime_error naming each folder tried and why it could not hold the copy.
    RewriteBackup(int fd, const std::string &target);
    // Removes the copy, unless kept().
    ~RewriteBackup();
    RewriteBackup(const RewriteBackup &) = delete;
    RewriteBackup &operator=(const RewriteBackup &) = delete;

    // Puts the old bytes back into fd, unsynced; 0 or the error.
    int putBack(int fd) const;
    // Removes the copy for good, the rewrite being whole and synced.
    void remove();
    // Keeps the copy where it is, for RestoreInterruptedRewrites (the old bytes could not be
    // put back).
    void keep() { m_path.clear(); }
    const std::string &path() const { return m_path; }

private:
    void make(int fd, const std::string &folder, const std::string &target);

    std::string m_path;
    off_t m_headerSize = 0;
    off_t m_size = 0;
};

// Where a copy goes when the file's own folder cannot hold it, in this order:
// $XDG_STATE_HOME/lorvandine (else ~/.local/state/lorvandine, made when first needed), then
// /var/tmp.
std::vector<std::string> BackupFallbackFolders();

// What became of a copy left behind by a process that ended part-way through a rewrite.
struct InterruptedRewrite
{
    std::string backup;  // the copy
    std::string target;  // the file it belongs to
    bool restored;       // the old bytes are back in the file, and the copy is gone
    std::string problem; // why not: the copy stays where it is
};

// Puts back the old bytes of every rewrite in place that a process, now gone, left
// unfinished, from the copies of this user in folder and in the fallback folders; a copy
// whose file cannot be restored (gone, replaced by another file, not writable) is reported and
// kept. A copy cut short before its file was touched is only removed.
std::vector<InterruptedRewrite> RestoreInterruptedRewrites(const std::string &folder);

// For a program about to write path: restores the rewrites interrupted in its folder (and the
// fallback folders) and removes the temporary files dead processes left there. Returns one
// line to show the user for each interrupted rewrite found.
std::vector<std::string> RecoverInterruptedWrites(const std::string &path);
