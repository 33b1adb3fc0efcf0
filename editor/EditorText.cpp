#include "editor/EditorText.h"

#include "text/Encoding.h"
#include "text/HugeBuffer.h"

#include <QMessageBox>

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
    // Decoding a whole long list is mostly first touches of its pages.
    AdviseHugePages(text.data(), bytes.size() * sizeof(QChar));
    // QChar is one UTF-16 unit: the string's own buffer takes the units as they are.
    DecodeCp1251Into(reinterpret_cast<char16_t *>(text.data()), bytes);
}

void WarnLostCharacters(QWidget *parent, std::size_t replaced, const QString &source)
{
    const QString message = replaced == 1
        ? QStringLiteral("1 character of %1 could not be kept and was replaced by \"?\".")
              .arg(source)
        : QStringLiteral("%1 characters of %2 could not be kept and were replaced by \"?\".")
              .arg(replaced)
              .arg(source);
    QMessageBox::warning(parent, QStringLiteral("Warning"), message);
}
