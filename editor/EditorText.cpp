#include "editor/EditorText.h"

#include "text/Encoding.h"

#include <QMessageBox>

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Below this a text is not worth the call, and it may lie in the allocator's shared heap.
constexpr std::size_t HugeTextBytes = std::size_t(32) << 20;

// Asks for huge pages behind a long text about to be written from start to end. Its first touch
// then faults once per 2 MiB instead of once per 4 KiB, which is most of the time of decoding a
// whole long list where page faults are dear (in a virtual machine). Only a hint: where the
// system gives none, nothing changes.
void AdviseHugePages(void *data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes < HugeTextBytes)
        return;
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge - 1);
    if (end > start)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace

std::string EncodeEditorText(QStringView text, std::size_t *replaced)
{
    return EncodeCp1251(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()),
                                            std::size_t(text.size())),
                        replaced);
}

QString DecodeEditorText(std::string_view bytes)
{
    QString text;
    DecodeEditorText(bytes, text);
    return text;
}

void DecodeEditorText(std::string_view bytes, QString &text)
{
    text.resize(qsizetype(bytes.size()));
    AdviseHugePages(text.data(), bytes.size() * sizeof(QChar));
    // QChar is one UTF-16 unit: the string's own buffer takes the units as they are.
    DecodeCp1251Into(reinterpret_cast<char16_t *>(text.data()), bytes);
}

void WarnLostCharacters(QWidget *parent, std::size_t replaced)
{
    const QString message = replaced == 1
        ? QStringLiteral("1 character of the pasted text could not be kept and was "
                         "replaced by \"?\".")
        : QStringLiteral("%1 characters of the pasted text could not be kept and were "
                         "replaced by \"?\".")
              .arg(replaced);
    QMessageBox::warning(parent, QStringLiteral("Warning"), message);
}
