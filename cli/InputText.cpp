#include "cli/InputText.h"

#include "files/PosixFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>

namespace {

// The first room for input that is not a regular file; it doubles as it fills.
constexpr std::size_t StreamCapacity = std::size_t(4) << 20;

// How much is read at a time, so that a fault is found before much memory is filled behind it.
constexpr std::size_t CheckedStretch = std::size_t(16) << 20;

// Looks for faults in input as it arrives, so that input that breaks the encoding's rules (a
// NUL, bytes that are no UTF-8) ends the reading at its first bad stretch instead of filling
// memory: /dev/zero or a sparse file is refused at once. It only says whether a fault was
// seen; the message comes from decoding what was read, which names the right line.
class EarlyFaultCheck
{
public:
    EarlyFaultCheck(TextEncoding requested, bool encodingGiven)
        : m_requested(requested)
        , m_given(encodingGiven)
    { }

    // Whether the bytes that arrived since the last call, after those of every call before,
    // hold a fault, or only a NUL with nulOnly. A character cut by the end of one call is
    // looked at with the next.
    bool faultIn(std::string_view arrived, bool nulOnly = false)
    {
        if (!m_encoding) {
            // The first two bytes may be a byte-order mark that decides the encoding.
            if (m_carry.size() + arrived.size() < 2) {
                m_carry.append(arrived);
                return false;
            }
            char head[2] = {};
            for (std::size_t i = 0; i < 2; ++i)
                head[i] = i < m_carry.size() ? m_carry[i] : arrived[i - m_carry.size()];
            TextEncoding found = m_requested;
            try {
                DecodeToCp1251InPlace(head, 2, m_requested, {}, found, m_given);
            } catch (const EncodingError &) {
                // Two bytes may be half a character; the stretch check below decides.
            }
            m_encoding = found;
        }
        if (m_carry.empty())
            return faultInStretch(arrived, nulOnly);
        // The character cut last time is completed by at most the next few bytes, and only
        // that much is copied; the rest is looked at where it lies.
        const std::size_t carried = m_carry.size();
        std::string joined = std::exchange(m_carry, {});
        joined.append(arrived.substr(0, std::min<std::size_t>(arrived.size(), 4)));
        const std::size_t end = WholeCharactersEnd(joined, *m_encoding);
        if (joined.size() - carried == arrived.size() || end < carried) {
            joined.append(arrived.substr(joined.size() - carried));
            return faultInStretch(joined, nulOnly);
        }
        return faultInStretch(std::string_view(joined).substr(0, end), nulOnly) ||
            faultInStretch(arrived.substr(end - carried), nulOnly);
    }

private:
    bool faultInStretch(std::string_view bytes, bool nulOnly)
    {
        const std::size_t end = WholeCharactersEnd(bytes, *m_encoding);
        m_carry.assign(bytes.substr(end));
        // Windows-1251 has no fault but a NUL, and a file is only searched for NULs.
        if (*m_encoding == TextEncoding::Cp1251 || nulOnly)
            return FirstNulUnit(bytes.substr(0, end), *m_encoding) < end;
        m_scratch.assign(bytes.data(), end);
        try {
            TextEncoding ignored;
            DecodeToCp1251InPlace(m_scratch.data(), m_scratch.size(), *m_encoding, {}, ignored,
                                  true);
        } catch (const EncodingError &) {
            return true;
        }
        return false;
    }

    TextEncoding m_requested;
    bool m_given;
    std::optional<TextEncoding> m_encoding; // known from the first two bytes on
    std::string m_carry;                    // bytes not looked at yet: a cut character
    std::string m_scratch;
};

// Reads into a HugeBuffer, handing each stretch of a stream to the check; stops at the first
// fault it finds.
class HugeBufferTarget : public ReadTarget
{
public:
    HugeBufferTarget(HugeBuffer &buffer, EarlyFaultCheck &check, uint64_t limit)
        : m_buffer(buffer)
        , m_check(check)
        , m_limit(limit)
    { }

    std::span<char> room(std::size_t capacity) override
    {
        m_buffer.reserve(capacity);
        return {m_buffer.data() + m_buffer.size(),
                std::min(m_buffer.capacity() - m_buffer.size(), CheckedStretch)};
    }
    bool arrived(std::size_t count, bool stream) override
    {
        const std::string_view bytes(m_buffer.data() + m_buffer.size(), count);
        m_buffer.setSize(m_buffer.size() + count);
        // Regular files too: a sparse file is NUL bytes as far as its size goes. A file is
        // only searched for NULs, as it is decoded whole right after and its size is bounded
        // by the memory cap; a stream is checked fully, as it may never end.
        if (m_check.faultIn(bytes, !stream)) {
            m_faultSeen = true;
            return false;
        }
        if (stream && m_buffer.size() > m_limit) {
            m_overLimit = true;
            return false;
        }
        return true;
    }
    bool faultSeen() const { return m_faultSeen; }
    // The stream went past the limit; the reading stopped there.
    bool overLimit() const { return m_overLimit; }

private:
    HugeBuffer &m_buffer;
    EarlyFaultCheck &m_check;
    uint64_t m_limit;
    bool m_faultSeen = false;
    bool m_overLimit = false;
};

// Appends what is read to the spool, checking it as it comes; stops after the first stretch
// with a fault.
class SpoolTarget : public ReadTarget
{
public:
    SpoolTarget(UnnamedFile &out, EarlyFaultCheck &check,
                const std::function<void(uint64_t)> &spooling)
        : m_out(out)
        , m_check(check)
        , m_spooling(spooling)
    { }

    std::span<char> room(std::size_t) override { return m_piece; }
    bool arrived(std::size_t count, bool) override
    {
        const std::string_view bytes(m_piece.data(), count);
        m_out.append(bytes);
        if (m_spooling)
            m_spooling(m_out.size());
        m_faultSeen = m_check.faultIn(bytes);
        return !m_faultSeen;
    }
    bool faultSeen() const { return m_faultSeen; }

private:
    UnnamedFile &m_out;
    EarlyFaultCheck &m_check;
    const std::function<void(uint64_t)> &m_spooling;
    std::string m_piece = std::string(std::size_t(1) << 20, '\0');
    bool m_faultSeen = false;
};

// Moves what was read of a stream, and the rest of it, into an unnamed temporary file; the
// rest is checked as it comes, and the spooling stops after the first stretch with a fault,
// which reading the file then names by its line.
void spool(InputText &file, int fd, const std::string &name, const StreamLimit &limit,
           EarlyFaultCheck &check)
{
    UnnamedFile &out = file.spooled.emplace(limit.temporaryFolder);
    out.append({file.bytes.data(), file.bytes.size()});
    file.bytes = HugeBuffer();
    SpoolTarget into(out, check, limit.spooling);
    if (const std::error_code error = ReadToEnd(fd, into, std::size_t(1) << 20))
        throw InputError("cannot read '" + name + "': " + error.message());
    file.spoolCutAtFault = into.faultSeen();
}

} // namespace

InputText ReadInputText(const std::string &path, std::FILE *standardInput, TextEncoding requested,
                        bool encodingGiven, const StreamLimit *limit)
{
    InputText file;
    const std::string name = path == "-" ? "standard input" : path;
    EarlyFaultCheck check(requested, encodingGiven);
    HugeBufferTarget target(file.bytes, check,
                            limit ? limit->inMemory : std::numeric_limits<uint64_t>::max());
    std::optional<FileDescriptor> opened;
    int fd = -1;
    if (path == "-") {
        fd = ::fileno(standardInput);
    } else {
        opened.emplace(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        fd = opened->get();
        if (fd < 0)
            throw InputError("cannot open '" + path + "': " + std::strerror(errno));
    }
    const std::error_code error = ReadToEnd(fd, target, StreamCapacity);
    if (error)
        throw InputError("cannot read '" + name + "': " + error.message());
    if (target.overLimit()) {
        spool(file, fd, name, *limit, check);
        return file;
    }
    const bool faultSeen = target.faultSeen();
    const std::string_view raw(file.bytes.data(), file.bytes.size());
    const std::size_t size = DecodeToCp1251InPlace(file.bytes.data(), file.bytes.size(), requested,
                                                   name, file.encoding, encodingGiven);
    // Decoding what was read names the fault the check saw; this is only a safety net.
    if (faultSeen)
        throw InputError(name + ": not text in the chosen encoding; nothing was written");
    file.looksLikeUtf8 = file.encoding == TextEncoding::Cp1251 && LooksLikeUtf8(raw);
    file.text = std::string_view(file.bytes.data(), size);
    return file;
}
