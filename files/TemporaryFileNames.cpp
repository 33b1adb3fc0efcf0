/*
 * Builds file names that carry the id of the process that made them, and reads that id back from a
 * name to tell whose file it is. The builders and fileOwner share the prefix, suffix and length
 * constants, so a change to the form of a name must be made on both sides. The sweep passes each
 * directory entry through fileOwner and HasEnded, and unlinks the file when its maker is gone.
 * Backups are recognised by their own suffix and stay out of that sweep.
 */
#include "files/TemporaryFileNames.h"

#include "files/PathNames.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <random>

#include <dirent.h>
#include <unistd.h>

namespace {

constexpr std::string_view TemporaryPrefix = ".lorvandine-";
constexpr std::string_view TemporarySuffix = ".tmp";
constexpr std::string_view BackupSuffix = ".backup";
// fileOwner demands exactly this length, so after a change files left with the old length are no
// longer recognised.
constexpr std::size_t TemporaryRandomLength = 6;

std::string randomName()
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    // Both bounds are inclusive and sizeof counts the closing NUL: 37 - 2 = 35, the index of '9'.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Letters - 2);
    std::string name;
    for (std::size_t i = 0; i < TemporaryRandomLength; ++i)
        name += Letters[pick(device)];
    return name;
}

// The process that made a file of this name with this suffix, or 0 when the name is not
// one: ours (".lorvandine-PID-RANDOM.tmp"), or for temporary files an earlier version's
// (".NAME.tmp-PID-NUMBER").
pid_t fileOwner(std::string_view name, std::string_view suffix)
{
    std::string_view pid;
    if (name.starts_with(TemporaryPrefix) && name.ends_with(suffix)) {
        name.remove_prefix(TemporaryPrefix.size());
        name.remove_suffix(suffix.size());
        const std::size_t dash = name.find('-');
        // ".lorvandine-123-abc123.tmp" is cut to "123-abc123" here: the dash is at 3, and 10 - 3 -
        // 1 = 6.
        if (dash == std::string_view::npos || name.size() - dash - 1 != TemporaryRandomLength)
            return 0;
        pid = name.substr(0, dash);
    } else if (suffix == TemporarySuffix && name.starts_with('.')) {
        // The last mark counts, as NAME may itself contain ".tmp-"; a mark at 0 leaves no NAME.
        const std::size_t mark = name.rfind(".tmp-");
        if (mark == std::string_view::npos || mark == 0)
            return 0;
        name.remove_prefix(mark + 5);
        const std::size_t dash = name.find('-');
        if (dash == std::string_view::npos || !AllDigits(name.substr(dash + 1)))
            return 0;
        pid = name.substr(0, dash);
    }
    // Nine digits at most keep the number below within a 32-bit pid_t.
    if (!AllDigits(pid) || pid.size() > 9)
        return 0;
    pid_t number = 0;
    for (char c : pid)
        number = number * 10 + (c - '0');
    return number;
}

// Closes a directory stream on every path.
struct DirectoryCloser
{
    void operator()(DIR *directory) const { ::closedir(directory); }
};

} // namespace

std::string ChosenTemporaryFolder(const std::optional<std::string> &given)
{
    if (given)
        return *given;
    const char *folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

std::string NewTemporaryFileName(const std::string &folder, std::string_view suffix)
{
    return folder + "/" + std::string(TemporaryPrefix) + std::to_string(::getpid()) + "-" +
        randomName() + std::string(suffix);
}

std::string NewTemporaryFileName(const std::string &folder)
{
    return NewTemporaryFileName(folder, TemporarySuffix);
}

std::string NewBackupFileName(const std::string &folder)
{
    return NewTemporaryFileName(folder, BackupSuffix);
}

bool IsTemporaryFileName(std::string_view name)
{
    return fileOwner(name, TemporarySuffix) > 0;
}

pid_t BackupFileOwner(std::string_view name)
{
    return fileOwner(name, BackupSuffix);
}

// Signal 0 only asks whether the process exists. The 0 that fileOwner gives for a foreign name
// must be turned away first, since kill would take it as the caller's own process group.
bool HasEnded(pid_t process)
{
    // A process of another user answers EPERM: it runs.
    return process > 0 && process != ::getpid() && ::kill(process, 0) != 0 && errno == ESRCH;
}

int RemoveStaleTemporaryFiles(const std::string &folder)
{
    std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(folder.c_str()));
    if (!directory)
        return 0;
    int removed = 0;
    while (const dirent *entry = ::readdir(directory.get())) {
        if (!HasEnded(fileOwner(entry->d_name, TemporarySuffix)))
            continue;
        // Relative to the open directory, so the entry is removed from the folder being read even
        // if its path changes meanwhile.
        if (::unlinkat(::dirfd(directory.get()), entry->d_name, 0) == 0)
            ++removed;
    }
    return removed;
}
