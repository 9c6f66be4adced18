// The job-file format: a small strict reader of the XML property-list subset that job files use,
// and the writer of that format.
#include <platform/launchd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace platform::launchd {

namespace {

// One element of the parsed tree. The kind decides which fields hold something: text for String
// and Other, flag for Bool, items for Array and Dict, keys for Dict alone, where keys[i] names
// items[i]. Children are owned by their parent, so dropping the root frees the whole tree.
struct Node {
    enum Kind { String, Bool, Other, Array, Dict } kind = Other;
    std::string text;
    bool flag = false;
    std::vector<std::unique_ptr<Node>> items;  // array items; dictionary values
    std::vector<std::string> keys;             // dictionary keys, one per value
};

// A recursive-descent reader with one cursor, pos_, and no backtracking. A step that fails may
// leave the cursor moved, so a failure is passed up as false or null until Document gives up on
// the text. The cursor is not set back, so one Reader serves for one call of Document.
class Reader {
public:
    explicit Reader(const std::string& text) : s_(text) {}

    // Returns the single value inside the plist element, or null as soon as the text departs from
    // the format. The root counts as depth 1 for the nesting limit.
    std::unique_ptr<Node> Document()
    {
        if (s_.size() > kMaxJobFileSize)
            return nullptr;
        SkipMisc();
        std::string name;
        bool empty = false;
        if (!OpenTag(name, empty) || name != "plist" || empty)
            return nullptr;
        SkipMisc();
        auto root = Value(1);
        if (!root)
            return nullptr;
        SkipMisc();
        if (!CloseTag("plist"))
            return nullptr;
        SkipMisc();
        // Text after the closing plist tag is refused. The test is for equality, so the size() + 1
        // that SkipMisc leaves behind an unterminated comment fails here too.
        return pos_ == s_.size() ? std::move(root) : nullptr;
    }

private:
    bool StartsWith(const char* t) const
    {
        // The bounds test has to come first: compare throws std::out_of_range when pos_ lies
        // beyond the end, and SkipMisc can put it there.
        return pos_ <= s_.size() && s_.compare(pos_, std::strlen(t), t) == 0;
    }

    void SkipSpace()
    {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    // Spaces, the XML declaration, a document type and comments.
    void SkipMisc()
    {
        for (;;) {
            SkipSpace();
            const char* end = nullptr;
            // The comment test must come before the plain "<!" one. Otherwise "<!-- a > b -->"
            // would be taken for a document type and end at its first '>'.
            if (StartsWith("<?"))
                end = "?>";
            else if (StartsWith("<!--"))
                end = "-->";
            else if (StartsWith("<!"))
                end = ">";
            if (!end)
                return;
            std::size_t e = s_.find(end, pos_ + 2);
            if (e == std::string::npos) {
                pos_ = s_.size() + 1;  // makes every later step fail
                return;
            }
            pos_ = e + std::strlen(end);
        }
    }

    // "<name attributes>" or "<name/>".
    bool OpenTag(std::string& name, bool& empty)
    {
        // A closing tag is refused before the cursor moves; a missing '>' leaves the cursor in
        // place as well.
        if (pos_ >= s_.size() || s_[pos_] != '<' || StartsWith("</"))
            return false;
        std::size_t e = s_.find('>', pos_);
        if (e == std::string::npos)
            return false;
        std::string inner = s_.substr(pos_ + 1, e - pos_ - 1);
        pos_ = e + 1;
        // For "<true/>" the inner text is "true/"; the slash is taken off so that the name comes
        // out as "true".
        empty = !inner.empty() && inner.back() == '/';
        if (empty)
            inner.pop_back();
        // Attributes are dropped unread: 'plist version="1.0"' gives "plist". Without a space sp
        // is npos, and substr then takes the whole text.
        std::size_t sp = inner.find_first_of(" \t\r\n");
        name = inner.substr(0, sp);
        return !name.empty();
    }

    bool CloseTag(const char* name)
    {
        // Skipping here lets a comment stand between the text and its closing tag: "<string>a<!--
        // x --></string>" reads as "a". More text after such a comment fails, since the closing
        // tag must come next.
        SkipMisc();
        std::string t = std::string("</") + name;
        if (!StartsWith(t.c_str()))
            return false;
        pos_ += t.size();
        SkipSpace();
        // Only spaces may stand between the name and '>', which keeps "</strings>" from passing as
        // the end of "string".
        if (pos_ >= s_.size() || s_[pos_] != '>')
            return false;
        ++pos_;
        return true;
    }

    // Character data up to the next '<', with the five predefined entities and numeric references
    // below 128 decoded.
    bool Text(std::string& out)
    {
        std::size_t e = s_.find('<', pos_);
        if (e == std::string::npos)
            return false;
        out.clear();
        for (std::size_t i = pos_; i < e; ++i) {
            if (s_[i] != '&') {
                out += s_[i];
                continue;
            }
            // The semicolon must come before the next '<'; a bare '&' would otherwise swallow
            // markup up to some later semicolon.
            std::size_t semi = s_.find(';', i);
            if (semi == std::string::npos || semi > e)
                return false;
            std::string ent = s_.substr(i + 1, semi - i - 1);
            if (ent == "lt")
                out += '<';
            else if (ent == "gt")
                out += '>';
            else if (ent == "amp")
                out += '&';
            else if (ent == "quot")
                out += '"';
            else if (ent == "apos")
                out += '\'';
            else if (ent.size() >= 2 && ent.size() <= 4 && ent[0] == '#' &&
                     ent.find_first_not_of("0123456789", 1) == std::string::npos) {
                // The length test above leaves at most three digits, so stoi cannot overflow.
                // "&#65;" arrives as "#65" and gives 'A'; "&#0;" and "&#200;" are refused.
                int c = std::stoi(ent.substr(1));
                if (c <= 0 || c >= 128)
                    return false;
                out += static_cast<char>(c);
            } else {
                return false;
            }
            // Continues after the semicolon, so decoded characters are not decoded again:
            // "&amp;lt;" becomes the text "&lt;".
            i = semi;
        }
        pos_ = e;
        return true;
    }

    // Reads one element with all that it contains, calling itself with depth + 1 for array items
    // and dictionary values. An element name it does not know gives null, which fails the whole
    // document.
    std::unique_ptr<Node> Value(unsigned depth)
    {
        // Bounds the recursion, so that deeply nested input ends in a failure and not in an
        // exhausted stack.
        if (depth > kMaxJobDepth)
            return nullptr;
        SkipMisc();
        std::string name;
        bool empty = false;
        if (!OpenTag(name, empty))
            return nullptr;
        auto n = std::make_unique<Node>();
        if (name == "true" || name == "false") {
            n->kind = Node::Bool;
            n->flag = name == "true";
            return empty || CloseTag(name.c_str()) ? std::move(n) : nullptr;
        }
        if (name == "string" || name == "integer" || name == "real" || name == "date" || name == "data") {
            // Numbers, dates and data all become Other, and their content is not checked:
            // "<integer>x</integer>" is accepted. They are read so that a file may carry keys with
            // such values.
            n->kind = name == "string" ? Node::String : Node::Other;
            if (empty)
                return n;
            if (!Text(n->text) || !CloseTag(name.c_str()))
                return nullptr;
            return n;
        }
        if (name == "array") {
            n->kind = Node::Array;
            if (empty)
                return n;
            for (;;) {
                SkipMisc();
                if (StartsWith("</"))
                    return CloseTag("array") ? std::move(n) : nullptr;
                auto item = Value(depth + 1);
                if (!item)
                    return nullptr;
                n->items.push_back(std::move(item));
            }
        }
        if (name == "dict") {
            n->kind = Node::Dict;
            if (empty)
                return n;
            for (;;) {
                SkipMisc();
                if (StartsWith("</"))
                    return CloseTag("dict") ? std::move(n) : nullptr;
                std::string keyTag;
                bool keyEmpty = false;
                if (!OpenTag(keyTag, keyEmpty) || keyTag != "key")
                    return nullptr;
                std::string key;
                if (!keyEmpty && (!Text(key) || !CloseTag("key")))
                    return nullptr;
                auto value = Value(depth + 1);
                if (!value)
                    return nullptr;
                // Key and value are added together, after both were read, which keeps the two
                // lists the same length. Duplicate keys are kept, in file order.
                n->keys.push_back(std::move(key));
                n->items.push_back(std::move(value));
            }
        }
        return nullptr;
    }

    // A reference, not a copy: the text must outlive the Reader.
    const std::string& s_;
    std::size_t pos_ = 0;
};

// The inverse of Text for element content. Quotes need no escaping because the result goes between
// tags and not into an attribute.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

// Fills job from the text and returns true, or returns false and leaves job as it was. Keys other
// than the three below are ignored, but their values must still be well formed for Document to
// succeed.
bool ParseJob(const std::string& text, Job& job)
{
    Reader reader(text);
    auto root = reader.Document();
    if (!root || root->kind != Node::Dict)
        return false;
    Job out;
    bool haveLabel = false;
    for (std::size_t i = 0; i < root->keys.size(); ++i) {
        const Node& v = *root->items[i];
        const std::string& key = root->keys[i];
        if (key == "Label") {
            if (v.kind != Node::String)
                return false;
            // With a repeated Label the last one wins, whereas repeated ProgramArguments or
            // MachServices add to the lists.
            out.label = v.text;
            haveLabel = true;
        } else if (key == "ProgramArguments") {
            if (v.kind != Node::Array)
                return false;
            // One argument that is not a string fails the job; skipping it would shift the
            // arguments after it.
            for (const auto& a : v.items) {
                if (a->kind != Node::String)
                    return false;
                out.programArguments.push_back(a->text);
            }
        } else if (key == "MachServices") {
            if (v.kind != Node::Dict)
                return false;
            for (std::size_t k = 0; k < v.keys.size(); ++k) {
                // A service set to false is known but not started on demand.
                if (v.items[k]->kind == Node::Bool && v.items[k]->flag)
                    out.machServices.push_back(v.keys[k]);
            }
        }
    }
    // The label is the one required key. An empty label string passes here, since only its
    // presence is tested.
    if (!haveLabel)
        return false;
    job = std::move(out);
    return true;
}

// Writes text that ParseJob reads back into the same three fields. Empty lists are left out
// altogether, and a missing key reads back as an empty list. Services that were set to false are
// not in Job, so they do not come back when a parsed file is written again.
std::string FormatJob(const Job& job)
{
    std::string t =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n";
    t += "\t<key>Label</key>\n\t<string>" + Escape(job.label) + "</string>\n";
    if (!job.machServices.empty()) {
        t += "\t<key>MachServices</key>\n\t<dict>\n";
        for (const auto& s : job.machServices)
            t += "\t\t<key>" + Escape(s) + "</key>\n\t\t<true/>\n";
        t += "\t</dict>\n";
    }
    if (!job.programArguments.empty()) {
        t += "\t<key>ProgramArguments</key>\n\t<array>\n";
        for (const auto& a : job.programArguments)
            t += "\t\t<string>" + Escape(a) + "</string>\n";
        t += "\t</array>\n";
    }
    t += "</dict>\n</plist>\n";
    return t;
}

}  // namespace platform::launchd
