// The document model flattened to the plain text that text to speech reads.
#include <llib/doc/ldocloaders.h>

namespace {

// Elements that end a word without carrying any blank themselves.
bool SeparatesWords(int32_t tag)
{
    switch (tag) {
    case DOCTAG_COLUMN_BREAK:
    case DOCTAG_PAGE_BREAK:
    case DOCTAG_TABLE_END:
    case DOCTAG_ROW_END:
    case DOCTAG_CELL_END:
    case DOCTAG_LIST_ITEM:
    case DOCTAG_LIST_END:
        return true;
    default:
        return false;
    }
}

bool EndsInBlank(const LStringLongTemplate<char>& text)
{
    // An empty text counts as ending in a blank, so a separator at the very start adds no line
    // break.
    if (!text.len)
        return true;
    char c = text.data[text.len - 1];
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

}  // namespace

bool LDocElementSeparatesWords(const LDocElement& e)
{
    if (e.tag == DOCTAG_TEXT) {
        const auto* t = static_cast<const LDocElementDataText*>(e.data);
        // Text separates by itself when its first byte is a blank or a control code; empty text
        // does not.
        return t && t->text.len > 0 && static_cast<unsigned char>(t->text.data[0]) <= 32;
    }
    // Relies on the tags from DOCTAG_LINE_BREAK to DOCTAG_SYMBOL being consecutive numbers.
    return (e.tag >= DOCTAG_LINE_BREAK && e.tag <= DOCTAG_SYMBOL) || SeparatesWords(e.tag);
}

LProcessResult LDocFlattenToText(LDocument& document, LStringLongTemplate<char>& text, LProcessInterface& process)
{
    // An upper estimate: one byte is counted for each separator, though some add nothing after a
    // blank. It sizes the text once and serves as the measure of progress.
    uint64_t total = 0;
    for (const LDocElement* e = document.elements.head; e; e = e->next) {
        if (e->tag == DOCTAG_TEXT && e->data)
            total += static_cast<const LDocElementDataText*>(e->data)->text.len;
        else if ((e->tag >= DOCTAG_LINE_BREAK && e->tag <= DOCTAG_SYMBOL) || SeparatesWords(e->tag))
            ++total;
    }
    text.GrowToSize(total + 1);
    while (LDocElement* e = document.elements.head) {
        process.SetProgress(total ? static_cast<double>(text.len) / static_cast<double>(total) : 0);
        // The document is used up as it is read. After a stop, text holds the part done and the
        // document still has the elements from this one on.
        if (process.IsToStop())
            return LProcessResultStopped;
        switch (e->tag) {
        case DOCTAG_TEXT:
            if (e->data)
                text.Append(static_cast<const LDocElementDataText*>(e->data)->text);
            break;
        case DOCTAG_LINE_BREAK:
        case DOCTAG_PARAGRAPH_END:
            text.Append('\n');
            break;
        case DOCTAG_TAB:
            text.Append('\t');
            break;
        case DOCTAG_SPACE:
        case DOCTAG_SYMBOL:
            text.Append(' ');
            break;
        default:
            // A list item starts a line of its own, also after an item whose text is only its
            // number ("1. " before a nested list).
            if (e->tag == DOCTAG_LIST_ITEM ? text.len && text.data[text.len - 1] != '\n'
                                           : SeparatesWords(e->tag) && !EndsInBlank(text))
                text.Append('\n');
            break;
        }
        // The element is taken out of the list before it is deleted, so the head does not point at
        // freed memory when the loop reads it again.
        document.elements.head = e->next;
        e->next = nullptr;
        delete e;
    }
    return LProcessResultDone;
}
