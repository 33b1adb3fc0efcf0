#include "files/OwnDescriptors.h"

#include "files/PathNames.h"

#include <climits>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As the kernel's own limit on links followed in one path.
constexpr int MaxLinkHops = 40;

// Whether folder, resolved, is the descriptor folder of this process or one of its threads
// (the threads share the descriptors).
bool isOwnDescriptorFolder(const std::string &folder)
{
    // What /proc/self leads to, not getpid(): in a PID namespace that shares its parent's
    // /proc the two differ.
    char self[PATH_MAX];
    char resolved[PATH_MAX];
    if (!::realpath("/proc/self", self) || !::realpath(folder.c_str(), resolved))
        return false;
    const std::string own = self;
    std::string_view rest = resolved;
    if (!rest.starts_with(own + "/"))
        return false;
    rest.remove_prefix(own.size());
    return rest == "/fd" ||
        (rest.starts_with("/task/") && rest.ends_with("/fd") &&
         AllDigits(rest.substr(6, rest.size() - 9)));
}

} // namespace

int OwnDescriptorAt(const std::string &path)
{
    const std::string name = path.substr(path.rfind('/') + 1);
    if (!AllDigits(name) || name.size() > 9 || !isOwnDescriptorFolder(FolderOf(path)))
        return -1;
    return std::atoi(name.c_str());
}

int OwnDescriptorNamed(const std::string &path)
{
    std::string target = path;
    for (int hops = 0; hops <= MaxLinkHops; ++hops) {
        if (const int fd = OwnDescriptorAt(target); fd >= 0)
            return fd;
        struct stat info
        {
        };
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return -1;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size())
            return -1;
        link.resize(static_cast<std::size_t>(length));
        target = link.front() == '/' ? link : FolderOf(target) + "/" + link;
    }
    return -1;
}

bool IsOpenForWriting(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && !(flags & O_PATH) && (flags & O_ACCMODE) != O_RDONLY;
}
