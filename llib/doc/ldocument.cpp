// The document model's element helpers and the output of the formatting property sets as tags.
#include <llib/doc/ldocument.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

// Adds elements to a document at a cursor and writes character and paragraph property sets as
// formatting tags. OutputTags looks only at properties marked as changed: one with a value gives a
// value tag, one without gives a reset, off or zero tag. When clear is set the mark is then
// dropped, so the next call doesn't write the same change again. A paragraph set writes its own
// tags first and then those of its character set. The picture file reader at the end is separate
// from this and fills a byte array under a shared lock.
void LDocAddText(LDocCursor& cursor, const char* text, size_t n, int32_t tag)
{
    if (n == 0)
        return;
    cursor.Add(new LDocElement(tag, new LDocElementDataText(text, n)));
}

void LDocAdd(LDocCursor& cursor, int32_t tag) { cursor.Add(new LDocElement(tag)); }

void LDocAddInt(LDocCursor& cursor, int32_t tag, int32_t value)
{
    cursor.Add(new LDocElement(tag, new LDocElementGenInt(value)));
}

void LDocColorText(const LGuiColorAlpha& c, char (&out)[260])
{
    // Keeps the high byte of each channel: red 0x8000, green 0, blue 0xFFFF gives "8000ff". Alpha
    // is not written, so callers that care about it test it themselves.
    std::snprintf(out, sizeof out, "%02x%02x%02x", c.red >> 8, c.green >> 8, c.blue >> 8);
}

namespace {

void AddColor(LDocCursor& cursor, int32_t tag, const LGuiColorAlpha& c)
{
    auto* data = new LDocElementDataColor;
    LDocColorText(c, data->color);
    cursor.Add(new LDocElement(tag, data));
}

// Drops only the changed mark; the value stays. With clear false the mark stays too, and the next
// output writes the tag again.
template <class T>
void Done(LDocFlaggedProperty<T>& p, bool clear)
{
    if (clear)
        p.flags &= ~LDocFlaggedProperty<T>::kChanged;
}

// Bold, italic and underline: on only with the value true; no value counts as off.
void OutputSwitch(LDocCursor& cursor, LDocFlaggedProperty<bool>& p, int32_t on, bool clear)
{
    if (!p.IsChanged())
        return;
    // Relies on each off tag being numbered directly after its on tag.
    LDocAdd(cursor, p.HasValue() && p.value ? on : on + 1);
    Done(p, clear);
}

}  // namespace

// Works field by field, so a property added to the set must be added here and in RollbackTo, or it
// is silently left out.
void LDocCharacterProperties::Merge(const LDocCharacterProperties& o)
{
    font.MergeFrom(o.font);
    secondFont.MergeFrom(o.secondFont);
    size.MergeFrom(o.size);
    bold.MergeFrom(o.bold);
    italic.MergeFrom(o.italic);
    underline.MergeFrom(o.underline);
    fourth.MergeFrom(o.fourth);
    verticalPosition.MergeFrom(o.verticalPosition);
    color.MergeFrom(o.color);
    background.MergeFrom(o.background);
}

void LDocCharacterProperties::RollbackTo(const LDocCharacterProperties& o)
{
    font.RollbackTo(o.font);
    secondFont.RollbackTo(o.secondFont);
    size.RollbackTo(o.size);
    bold.RollbackTo(o.bold);
    italic.RollbackTo(o.italic);
    underline.RollbackTo(o.underline);
    fourth.RollbackTo(o.fourth);
    verticalPosition.RollbackTo(o.verticalPosition);
    color.RollbackTo(o.color);
    background.RollbackTo(o.background);
}

void LDocCharacterProperties::OutputTags(LDocCursor& cursor, bool clear)
{
    // Both font names share one tag. A change to either writes every name that has a value, and
    // the reset is written only when neither has one.
    if (font.IsChanged() || secondFont.IsChanged()) {
        if (font.HasValue() || secondFont.HasValue()) {
            auto* data = new LDocElementDataFont;
            if (font.HasValue())
                LDocSetShortText(data->font, font.value.data);
            if (secondFont.HasValue())
                LDocSetShortText(data->secondFont, secondFont.value.data);
            cursor.Add(new LDocElement(DOCTAG_FONT, data));
        } else {
            LDocAdd(cursor, DOCTAG_FONT_RESET);
        }
        Done(font, clear);
        Done(secondFont, clear);
    }
    if (size.IsChanged()) {
        if (size.HasValue()) {
            auto* data = new LDocElementDataFontSize;
            // The size is written in halves, rounded to the nearest: 11 gives "22", 10.5 gives
            // "21".
            std::snprintf(data->size, sizeof data->size, "%d",
                          static_cast<int>(std::lround(static_cast<double>(size.value) * 2.0)));
            cursor.Add(new LDocElement(DOCTAG_FONT_SIZE, data));
        } else {
            LDocAdd(cursor, DOCTAG_FONT_SIZE_RESET);
        }
        Done(size, clear);
    }
    OutputSwitch(cursor, bold, DOCTAG_BOLD_ON, clear);
    OutputSwitch(cursor, italic, DOCTAG_ITALIC_ON, clear);
    OutputSwitch(cursor, underline, DOCTAG_UNDERLINE_ON, clear);
    if (verticalPosition.IsChanged()) {
        // There is no reset tag here; a missing value is written as position 0.
        LDocAddInt(cursor, DOCTAG_VERTICAL_POSITION, verticalPosition.HasValue() ? verticalPosition.value : 0);
        Done(verticalPosition, clear);
    }
    if (color.IsChanged()) {
        if (color.HasValue())
            AddColor(cursor, DOCTAG_COLOR, color.value);
        else
            LDocAdd(cursor, DOCTAG_COLOR_RESET);
        Done(color, clear);
    }
    if (background.IsChanged()) {
        // A fully transparent background counts as none and gives the reset tag.
        if (background.HasValue() && background.value.alpha != 0)
            AddColor(cursor, DOCTAG_BACKGROUND, background.value);
        else
            LDocAdd(cursor, DOCTAG_BACKGROUND_RESET);
        Done(background, clear);
    }
}

void LDocParagraphProperties::OutputTags(LDocCursor& cursor, bool clear)
{
    if (alignment.IsChanged()) {
        if (!alignment.HasValue())
            LDocAdd(cursor, DOCTAG_ALIGN_RESET);
        else
            LDocAdd(cursor, alignment.value >= 0 && alignment.value <= 3 ? DOCTAG_ALIGN_LEFT + alignment.value
                                                                          : DOCTAG_ALIGN_LEFT);
        Done(alignment, clear);
    }
    if (background.IsChanged()) {
        if (background.HasValue() && background.value.alpha != 0)
            AddColor(cursor, DOCTAG_PARAGRAPH_BACKGROUND, background.value);
        else
            LDocAdd(cursor, DOCTAG_PARAGRAPH_BACKGROUND_RESET);
        Done(background, clear);
    }
    character.OutputTags(cursor, clear);
}

LProcessResult LDocElementImage::LoadFileData(LProcessInterface& process, const char* path, LSizedArray<unsigned char>& out)
{
    struct stat st {};
    if (!path || ::stat(path, &st) != 0 || st.st_size <= 0)
        return LProcessResultFailed;
    // Non-blocking shared lock: a writer holding the file exclusively makes this fail at once.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return LProcessResultFailed;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd);
        return LProcessResultFailed;
    }
    LProcessResult result = LProcessResultDone;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    // A stop is looked for before and after the allocation, but not during the read. Each branch
    // falls through to the close, which also releases the lock.
    if (process.IsToStop()) {
        result = LProcessResultStopped;
    } else if (!out.SetArrayCapacityLarge(size)) {
        result = LProcessResultFailed;
    } else if (process.IsToStop()) {
        out.Free();
        result = LProcessResultStopped;
    } else {
        ssize_t got = ::read(fd, out.data, size);
        // Fewer bytes than stat reported is a failure, because the tail of the array would hold no
        // file data.
        if (got < 0 || static_cast<uint64_t>(got) != size) {
            out.Free();
            result = LProcessResultFailed;
        }
    }
    ::close(fd);
    return result;
}
