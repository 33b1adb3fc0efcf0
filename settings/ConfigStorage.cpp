#include "settings/ConfigStorage.h"

#include "files/FileReplacer.h"
#include "files/PosixFile.h"
#include "settings/DigitValue.h"
#include "settings/XmlReader.h"
#include "settings/XmlWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>

namespace {

constexpr std::string_view CountName = "Count";

// Calls f with each non-empty name of a backslash-separated path; stops when f returns false.
template<typename F>
void forEachName(std::string_view path, F f)
{
    while (!path.empty()) {
        const std::size_t cut = std::min(path.find('\\'), path.size());
        const std::string_view name = path.substr(0, cut);
        path.remove_prefix(std::min(cut + 1, path.size()));
        if (!name.empty() && !f(name))
            return;
    }
}

// The number of an item element's name (itemName followed by a decimal number without
// leading zeros), or -1 when the name is no item name.
int64_t itemNumber(std::string_view name, std::string_view itemName)
{
    if (name.size() <= itemName.size() || !xmlNamesEqual(name.substr(0, itemName.size()), itemName))
        return -1;
    const std::string_view digits = name.substr(itemName.size());
    // Longer numbers lie beyond any count a 32-bit number can hold.
    if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0'))
        return -1;
    int64_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

// The list's item elements by number, in one pass, so that long lists stay linear; the
// later of two equal names wins, as in a lookup by name.
std::unordered_map<int64_t, XmlElement *> itemsByNumber(const XmlElement &list,
                                                        std::string_view itemName)
{
    std::unordered_map<int64_t, XmlElement *> items;
    for (const auto &child : list.children()) {
        if (child->kind() != XmlElement::Kind::Element)
            continue;
        const int64_t number = itemNumber(child->name(), itemName);
        if (number >= 0)
            items[number] = child.get();
    }
    return items;
}

// Stores a value in an element. An element with children (a comment, say) is written with
// its children and without its text, so they go: the value must reach the file.
void setLeafValue(XmlElement &element, std::string_view value)
{
    if (element.hasChildren())
        element.removeChildren([](const XmlElement &) { return true; });
    element.setValue(std::string(value));
}

} // namespace

ConfigReadError::ConfigReadError(const std::string &fileName, const std::string &message)
    : std::runtime_error(fileName + ": " + message)
    , m_fileName(fileName)
{ }

ConfigParseError::ConfigParseError(const std::string &fileName, const XmlFault &fault,
                                   const std::string &outcome)
    : ConfigReadError(fileName, fault.text() + (outcome.empty() ? "" : "\n" + outcome))
    , XmlFault(fault)
{ }

ConfigStorage::ConfigStorage()
    : m_document(std::string(RootNodeName))
{ }

ConfigStorage::~ConfigStorage()
{
    flush();
}

void ConfigStorage::setFileName(const std::string &fileName)
{
    if (!fileName.empty() && std::filesystem::path(fileName).extension().empty())
        open(fileName + ".xml", true);
    else
        open(fileName, true);
}

void ConfigStorage::setExactFileName(const std::string &fileName)
{
    open(fileName, false);
}

void ConfigStorage::open(const std::string &fileName, bool regularOnly)
{
    flush();
    m_fileName = fileName;
    m_regularOnly = regularOnly;
    m_readOnly = false;
    m_document.clear();
    m_document.root().setName(std::string(RootNodeName));
    if (m_fileName.empty())
        return;
    // Writing over a file that could not be read would destroy what it holds, so every
    // reason not to read it also stops the writes, and every one is reported alike.
    auto cannotRead = [&](const std::string &why) {
        m_readOnly = true;
        throw ConfigReadError(m_fileName, "cannot read the file: " + why);
    };
    struct stat info
    {
    };
    if (::stat(m_fileName.c_str(), &info) != 0) {
        // No such file (the first run) is the one reason that leaves the storage writable:
        // a folder that may not be searched or a loop of links is a file we cannot see.
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        cannotRead(std::strerror(errno));
    }
    // A FIFO or a device at the usual place would make the program wait on it, at start
    // and at every write.
    if (m_regularOnly && !S_ISREG(info.st_mode))
        cannotRead("it is " + FileKindName(info.st_mode) + ", not a regular file");
    m_readOnly = (info.st_mode & S_IWUSR) == 0;
    std::string bytes;
    if (const std::error_code error = ReadFileBytes(m_fileName, bytes, m_regularOnly, MaxFileBytes))
        cannotRead(error == std::errc::operation_not_supported ? "it is not a regular file"
                       : error == std::errc::file_too_large
                       ? "it holds more than " + std::to_string(MaxFileBytes >> 20) +
                           " MB, more than any configuration file"
                       : error.message());
    try {
        XmlReader::read(bytes, m_document);
    } catch (const XmlParseError &fault) {
        const std::string outcome =
            m_writeEnabled && !m_readOnly ? keepDamagedFile(bytes) : std::string();
        throw ConfigParseError(m_fileName, fault, outcome);
    }
}

std::string ConfigStorage::keepDamagedFile(std::string_view bytes)
{
    const std::string reset = "The settings were reset to their defaults; ";
    std::error_code error;
    // Writing through the link would put XML into whatever file it names (notes, say).
    if (std::filesystem::is_symlink(m_fileName, error)) {
        m_readOnly = true;
        return reset + "the file is a link to another file, so it is left as it is.";
    }
    const std::string copy = m_fileName + std::string(DamagedSuffix);
    try {
        ReplaceFile(copy, bytes);
    } catch (const FileReplaceError &failure) {
        // Without a copy, the first write would destroy what the user may still need.
        m_readOnly = true;
        return reset + "the file is left as it is, as no copy of it could be kept (" +
            failure.what() + ").";
    }
    return reset + "the old file is kept as " + copy + ".";
}

const XmlElement *ConfigStorage::findElement(std::string_view path) const
{
    const XmlElement &root = m_document.root();
    const XmlElement *element =
        xmlNamesEqual(root.name(), RootNodeName) ? &root : root.findChild(RootNodeName);
    forEachName(path, [&](std::string_view name) {
        element = element ? element->findChild(name) : nullptr;
        return element != nullptr;
    });
    return element;
}

XmlElement &ConfigStorage::ensureElement(std::string_view path)
{
    XmlElement &root = m_document.root();
    XmlElement *element = &root;
    if (!xmlNamesEqual(root.name(), RootNodeName)) {
        element = root.findChild(RootNodeName);
        if (!element)
            element = &root.appendElement(std::string(RootNodeName));
    }
    forEachName(path, [&](std::string_view name) {
        XmlElement *child = element->findChild(name);
        element = child ? child : &element->appendElement(std::string(name));
        return true;
    });
    return *element;
}

bool ConfigStorage::valueExists(std::string_view path) const
{
    return findElement(path) != nullptr;
}

int32_t ConfigStorage::readInteger(std::string_view path, int32_t defaultValue) const
{
    const XmlElement *element = findElement(path);
    return element ? numberFromText(element->value()) : defaultValue;
}

std::string ConfigStorage::readString(std::string_view path, std::string_view defaultValue) const
{
    const XmlElement *element = findElement(path);
    return element ? element->value() : std::string(defaultValue);
}

void ConfigStorage::writeInteger(std::string_view path, int32_t value)
{
    writeString(path, std::to_string(value));
}

void ConfigStorage::writeString(std::string_view path, std::string_view value)
{
    if (m_readOnly)
        return;
    setLeafValue(ensureElement(path), value);
    changed();
}

void ConfigStorage::readStringList(std::string_view path, std::vector<std::string> &list,
                                   std::string_view itemName) const
{
    const XmlElement *listElement = findElement(path);
    const XmlElement *countElement = listElement ? listElement->findChild(CountName) : nullptr;
    if (!countElement)
        return;
    list.clear();
    const int64_t count = numberFromText(countElement->value());
    if (count <= 0)
        return;
    const auto items = itemsByNumber(*listElement, itemName);
    // Bounded by the items the file holds, so that a file of N bytes never gives more than
    // O(N) entries, whatever its count or item numbers say.
    const int64_t entries =
        std::min(count, static_cast<int64_t>(items.size()) + MaxMissingListItems);
    list.reserve(static_cast<std::size_t>(entries));
    for (int64_t i = 0; i < entries; ++i) {
        const auto found = items.find(i);
        list.push_back(found != items.end() ? found->second->value() : std::string());
    }
}

void ConfigStorage::writeStringList(std::string_view path, const std::vector<std::string> &list,
                                    std::string_view itemName)
{
    if (m_readOnly)
        return;
    XmlElement &listElement = ensureElement(path);
    XmlElement *countElement = listElement.findChild(CountName);
    const int64_t previous = countElement ? numberFromText(countElement->value()) : 0;
    if (!countElement)
        countElement = &listElement.appendElement(std::string(CountName));
    const auto count = static_cast<int64_t>(list.size());
    setLeafValue(*countElement, std::to_string(count));

    const auto items = itemsByNumber(listElement, itemName);
    for (int64_t i = 0; i < count; ++i) {
        const auto found = items.find(i);
        XmlElement &item = found != items.end()
            ? *found->second
            : listElement.appendElement(std::string(itemName) + std::to_string(i));
        setLeafValue(item, list[static_cast<std::size_t>(i)]);
    }
    // Only the items between the new count and the old one go; items beyond both were never
    // part of the list and stay.
    std::unordered_set<const XmlElement *> removed;
    for (const auto &[number, item] : items) {
        if (number >= count && number < previous)
            removed.insert(item);
    }
    if (!removed.empty())
        listElement.removeChildren(
            [&](const XmlElement &child) { return removed.contains(&child); });
    changed();
}

void ConfigStorage::flush()
{
    if (!m_writeEnabled || m_readOnly || m_fileName.empty() || IsReadOnlyFile(m_fileName))
        return;
    // Something put at the usual place since it was read (a FIFO, say) is left alone.
    struct stat info
    {
    };
    if (m_regularOnly && ::stat(m_fileName.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return;
    try {
        // The folder may have gone since start-up; each write tries to make it again.
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(m_fileName).parent_path(),
                                            ignored);
        ReplaceFile(m_fileName, XmlWriter::toBytes(m_document));
        m_lastWriteError.clear();
    } catch (const std::exception &failure) {
        // Kept for the caller to show; the next write tries again.
        m_lastWriteError = failure.what();
    } catch (...) {
        m_lastWriteError = m_fileName + ": the file could not be written";
    }
}

void ConfigStorage::changed()
{
    if (m_updateDepth > 0) {
        m_writePending = true;
        return;
    }
    if (m_autoFlush)
        flush();
}

void ConfigStorage::beginUpdate()
{
    ++m_updateDepth;
}

void ConfigStorage::endUpdate()
{
    if (m_updateDepth > 0 && --m_updateDepth == 0 && m_writePending) {
        m_writePending = false;
        if (m_autoFlush)
            flush();
    }
}

ConfigStorage::UpdateScope::UpdateScope(ConfigStorage &storage)
    : m_storage(storage)
{
    m_storage.beginUpdate();
}

ConfigStorage::UpdateScope::~UpdateScope()
{
    m_storage.endUpdate();
}

int32_t ConfigStorage::numberFromText(std::string_view text)
{
    std::size_t p = 0;
    while (p < text.size() && text[p] == ' ')
        ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        negative = text[p++] == '-';
    bool hex = false;
    if (p < text.size() && (text[p] == '$' || text[p] == 'x' || text[p] == 'X')) {
        hex = true;
        ++p;
    } else if (p + 1 < text.size() && text[p] == '0' &&
               (text[p + 1] == 'x' || text[p + 1] == 'X')) {
        hex = true;
        p += 2;
    }
    if (p == text.size())
        return -1;
    uint64_t magnitude = 0;
    for (; p < text.size(); ++p) {
        const int digit = digitValue(text[p], hex);
        if (digit < 0)
            return -1;
        const auto d = static_cast<uint64_t>(digit);
        if (hex) {
            // Hexadecimal digits give a 64-bit pattern; a seventeenth digit is out of range.
            if (magnitude >> 60)
                return -1;
            magnitude = magnitude * 16 + d;
        } else {
            if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10)
                return -1;
            magnitude = magnitude * 10 + d;
        }
    }
    const uint64_t decimalLimit = negative ? uint64_t {1} << 63 : (uint64_t {1} << 63) - 1;
    if (!hex && magnitude > decimalLimit)
        return -1;
    const uint64_t bits = negative ? uint64_t {0} - magnitude : magnitude;
    return static_cast<int32_t>(static_cast<uint32_t>(bits & 0xFFFFFFFFU));
}
