// Any bytes into the editor and back: the text returns with NUL as "?", every line break
// (CR LF, LF CR, lone CR, lone LF, FF) as CR LF, trimmed of bytes up to 0x20 at both ends;
// loading raises exactly one change event and leaves the default pointer.
#include "editor/KeywordEditor.h"
#include "editor/uRichViewHelper.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Written apart from the editor bridge, straight from the rule it has to keep.
std::string expectedText(const std::string &bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char ch = bytes[i];
        if (ch == '\r' || ch == '\n') {
            text += "\r\n";
            // A CR LF or LF CR pair is one break; CR CR and LF LF are two.
            const char partner = ch == '\r' ? '\n' : '\r';
            if (i + 1 < bytes.size() && bytes[i + 1] == partner)
                ++i;
        } else if (ch == '\f') {
            text += "\r\n";
        } else if (ch == '\0') {
            text += '?';
        } else {
            text += ch;
        }
    }
    const auto blank = [](char c) {
        return static_cast<unsigned char>(c) <= 0x20;
    };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

struct Editor
{
    Editor()
    {
        // No display is needed: the editor is never shown.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        application = std::make_unique<QApplication>(argc, argv);
        editor = std::make_unique<KeywordEditor>();
        QObject::connect(editor.get(), &KeywordEditor::textChanged, [this] { ++changes; });
    }

    int argc = 1;
    char name[17] = "fuzz_editor_text";
    char *argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    std::unique_ptr<KeywordEditor> editor;
    int changes = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Editor fixture;
    const std::string bytes(reinterpret_cast<const char *>(data), size);

    fixture.changes = 0;
    SetEditorText(fixture.editor.get(), bytes);
    if (fixture.changes != 1)
        std::abort();
    if (QGuiApplication::overrideCursor() != nullptr)
        std::abort();
    if (GetEditorText(fixture.editor.get(), false) != expectedText(bytes))
        std::abort();
    // The whole document selected exports the same text.
    fixture.editor->selectAll();
    if (GetEditorText(fixture.editor.get(), true) != expectedText(bytes))
        std::abort();
    // Keeping every second line of the trimmed text, as a run names them, gives what loading
    // those lines of the export gives.
    const std::string exported = GetEditorText(fixture.editor.get(), false);
    const std::string_view trimmed = fixture.editor->document()->trimmedText();
    std::vector<int32_t> kept;
    std::string keptText;
    int32_t line = 0;
    for (std::size_t from = 0, start = 0; !exported.empty(); ++line) {
        const std::size_t at = exported.find("\r\n", from);
        if (line % 2 == 0) {
            kept.push_back(int32_t(start));
            keptText += exported.substr(from, at - from) + "\r\n";
        }
        if (at == std::string::npos)
            break;
        from = at + 2;
        start = trimmed.find('\n', start) + 1;
    }
    fixture.changes = 0;
    KeepEditorKeywords(fixture.editor.get(), kept);
    if (fixture.changes != 1 ||
        GetEditorText(fixture.editor.get(), false) != expectedText(keptText))
        std::abort();
    // What the event loop would do between two commands; otherwise posted events pile up.
    QCoreApplication::processEvents();
    return 0;
}
