#include "cli/RunFiles.h"

#include "cli/InputText.h"

#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file a source opens, or nothing when it cannot be looked at (opening it says why).
std::optional<struct stat> fileOf(const RunSource &source, int standardInput)
{
    struct stat info
    {
    };
    const bool dash = source.dashIsStandardInput && source.path == "-";
    if ((dash ? ::fstat(standardInput, &info) : ::stat(source.path.c_str(), &info)) != 0)
        return std::nullopt;
    return info;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isNullDevice(const struct stat &file)
{
    struct stat null
    {
    };
    return S_ISCHR(file.st_mode) && ::stat("/dev/null", &null) == 0 && file.st_rdev == null.st_rdev;
}

std::string quoted(const RunSource &source)
{
    return std::string(source.role) + " '" + source.path + "'";
}

bool allDigits(std::string_view text)
{
    return !text.empty() && text.size() <= 9 &&
        text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether folder, resolved, is the descriptor folder of this process or one of its threads:
// "<self>/fd" or "<self>/task/<tid>/fd".
bool isOwnDescriptorFolder(const std::string &folder, const std::string &self)
{
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved))
        return false;
    std::string_view rest = resolved;
    if (!rest.starts_with(self + "/"))
        return false;
    rest.remove_prefix(self.size());
    return rest == "/fd" ||
        (rest.starts_with("/task/") && rest.ends_with("/fd") &&
         allDigits(rest.substr(6, rest.size() - 9)));
}

} // namespace

void CheckSourcesAreDistinct(const std::vector<RunSource> &sources, int standardInput)
{
    std::vector<std::optional<struct stat>> files;
    for (const RunSource &source : sources)
        files.push_back(fileOf(source, standardInput));
    for (std::size_t later = 0; later < sources.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            if (!files[earlier] || !files[later] || !sameFile(*files[earlier], *files[later]) ||
                isNullDevice(*files[later]))
                continue;
            const RunSource &a = sources[earlier];
            const RunSource &b = sources[later];
            const auto isDash = [](const RunSource &s) {
                return s.dashIsStandardInput && s.path == "-";
            };
            if (isDash(a) || isDash(b)) {
                const RunSource &reader = isDash(a) ? a : b;
                const RunSource &other = isDash(a) ? b : a;
                throw InputError("the " + quoted(other) +
                                 " is standard input, which already gives the " + reader.gives +
                                 "; give it as a file of its own");
            }
            struct stat in
            {
            };
            const bool standard = ::fstat(standardInput, &in) == 0 && sameFile(in, *files[later]);
            throw InputError("the " + quoted(b) + " and the " + quoted(a) + " are the same " +
                             (standard ? "file, standard input," : "file,") +
                             " which would be read twice; give each as a file of its own");
        }
    }
}

void CheckOutputIsNoSource(const std::string &output, const std::vector<RunSource> &sources)
{
    struct stat written
    {
    };
    if (::stat(output.c_str(), &written) != 0 || S_ISCHR(written.st_mode))
        return;
    for (const RunSource &source : sources) {
        struct stat read
        {
        };
        if ((source.dashIsStandardInput && source.path == "-") ||
            ::stat(source.path.c_str(), &read) != 0 || !sameFile(read, written))
            continue;
        throw InputError("the output file '" + output + "' is the " + source.role +
                         "; write the result to another file");
    }
}

int OwnDescriptorNamed(const std::string &path)
{
    // What /proc/self leads to, not getpid(): in a PID namespace that shares its parent's
    // /proc the two differ.
    char self[PATH_MAX];
    if (!::realpath("/proc/self", self))
        return -1;
    std::string target = path;
    // As many links as the kernel follows.
    for (int hops = 0; hops <= 40; ++hops) {
        const std::string name = target.substr(target.rfind('/') + 1);
        if (allDigits(name) && isOwnDescriptorFolder(folderOf(target), self))
            return std::atoi(name.c_str());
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
        target = link.front() == '/' ? link : folderOf(target) + "/" + link;
    }
    return -1;
}

bool IsOpenForWriting(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && !(flags & O_PATH) && (flags & O_ACCMODE) != O_RDONLY;
}
