#pragma once

#include "settings/XmlDocument.h"
#include "settings/XmlReader.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The configuration file exists but could not be read.
class ConfigReadError : public std::runtime_error
{
public:
    ConfigReadError(const std::string &fileName, const std::string &message);

    // The file that could not be read.
    const std::string &fileName() const { return m_fileName; }

private:
    std::string m_fileName;
};

// The configuration file could not be parsed; what() reads "FILE: FAULT at line L, column C",
// followed on a line of its own by what became of the file when the storage may write it.
class ConfigParseError : public ConfigReadError, public XmlFault
{
public:
    ConfigParseError(const std::string &fileName, const XmlFault &fault,
                     const std::string &outcome = {});
};

// The XML configuration storage: holds the whole file as a document, reads it once when the
// file name is set, and writes it whole after every change and when destroyed. Values are
// addressed by paths of element names joined by backslashes ("Common\MinWord") below the
// "Configuration" element.
class ConfigStorage
{
public:
    // The name of the top element of a new document, and of the element that holds the
    // values when a file's top element has another name.
    static constexpr std::string_view RootNodeName = "Configuration";
    // The most empty entries a list read adds to the items the file holds, however large its
    // count or its item numbers: a damaged count must not exhaust memory, while a few
    // hand-deleted items still read as empty entries.
    static constexpr int64_t MaxMissingListItems = 1024;
    // What is added to a damaged file's name for the copy of its bytes kept beside it.
    static constexpr std::string_view DamagedSuffix = ".damaged";
    // No configuration file comes near it, exclusion list and all; a larger one (/dev/zero)
    // is refused as soon as it shows, before it fills the memory.
    static constexpr std::size_t MaxFileBytes = std::size_t(64) << 20;

    // An empty storage without a file.
    ConfigStorage();
    // Writes the file once more (unless read-only or writing is disabled); never throws.
    ~ConfigStorage();
    ConfigStorage(const ConfigStorage &) = delete;
    ConfigStorage &operator=(const ConfigStorage &) = delete;

    // Whether the storage may write its file at all; a reader that must never change the
    // user's file turns this off before setting the file name.
    void setWriteEnabled(bool enabled) { m_writeEnabled = enabled; }
    bool writeEnabled() const { return m_writeEnabled; }
    // Whether every change is followed at once by a write of the file (on by default).
    void setAutoFlush(bool autoFlush) { m_autoFlush = autoFlush; }
    bool autoFlush() const { return m_autoFlush; }

    // Writes the document to the previous file, then opens the new one (".xml" is appended
    // to a name without extension): an existing file is read into the document, once; a
    // missing one gives an empty document. A file whose owner-write bit is clear, or that
    // cannot be read for any reason (a folder that may not be searched, a loop of links), is
    // never written; so is anything but a regular file (a FIFO, a device, a folder), which is
    // not even opened. A damaged file is written over only after its bytes
    // are kept beside it (DamagedSuffix added to its name, replacing an older copy), and
    // never when it is reached through a symbolic link. Throws ConfigParseError (a damaged
    // file; the document keeps the elements completed before the fault) or ConfigReadError
    // (an unreadable file) after the storage is ready for use.
    void setFileName(const std::string &fileName);
    // The same with the name used exactly as given and read whatever it is (a FIFO,
    // /dev/stdin, a name without extension).
    void setExactFileName(const std::string &fileName);
    const std::string &fileName() const { return m_fileName; }
    // Whether writes leave the document and the file untouched.
    bool isReadOnly() const { return m_readOnly; }

    // The whole document, as read and changed.
    XmlDocument &document() { return m_document; }
    const XmlDocument &document() const { return m_document; }

    // Whether the element at the path exists.
    bool valueExists(std::string_view path) const;
    // The element's value as a number, or the default when it does not exist. The text
    // converts as a signed 64-bit number (leading spaces, a sign, decimal digits or
    // hexadecimal ones after "$", "x" or "0x"), -1 when it does not; the result is its low
    // 32 bits.
    int32_t readInteger(std::string_view path, int32_t defaultValue) const;
    // The element's value, or the default when it does not exist.
    std::string readString(std::string_view path, std::string_view defaultValue) const;
    // Stores the value in decimal, creating missing elements after their siblings.
    void writeInteger(std::string_view path, int32_t value);
    // Stores the text, creating missing elements after their siblings.
    void writeString(std::string_view path, std::string_view value);
    // Replaces the list by the stored one ("Count" and itemName0, itemName1, ...), or leaves
    // it untouched when no count is stored. Missing items read as empty entries.
    void readStringList(std::string_view path, std::vector<std::string> &list,
                        std::string_view itemName = "Item") const;
    // Stores the list's count and entries and removes the items between the new count and
    // the old one.
    void writeStringList(std::string_view path, const std::vector<std::string> &list,
                         std::string_view itemName = "Item");

    // Writes the file now. A failure throws nothing: lastWriteError() says what went wrong,
    // and the next write tries again.
    void flush();
    // Why the latest write of the file failed ("<path>: <reason>"), or empty after one that
    // succeeded (or before any).
    const std::string &lastWriteError() const { return m_lastWriteError; }

    // Defers the automatic writes until the outermost endUpdate, which writes once if
    // anything changed meanwhile.
    void beginUpdate();
    void endUpdate();

    // Groups the writes of its lifetime into one write of the file.
    class UpdateScope
    {
    public:
        explicit UpdateScope(ConfigStorage &storage);
        ~UpdateScope();
        UpdateScope(const UpdateScope &) = delete;
        UpdateScope &operator=(const UpdateScope &) = delete;

    private:
        ConfigStorage &m_storage;
    };

    // The number a value's text stands for, as readInteger converts it.
    static int32_t numberFromText(std::string_view text);

private:
    void open(const std::string &fileName, bool regularOnly);
    std::string keepDamagedFile(std::string_view bytes);
    const XmlElement *findElement(std::string_view path) const;
    XmlElement &ensureElement(std::string_view path);
    void changed();

    XmlDocument m_document;
    std::string m_fileName;
    std::string m_lastWriteError;
    bool m_readOnly = false;
    bool m_regularOnly = true;
    bool m_writeEnabled = true;
    bool m_autoFlush = true;
    int m_updateDepth = 0;
    bool m_writePending = false;
};
