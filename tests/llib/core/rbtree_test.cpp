// ctest-labels: core
// The string-keyed red-black tree and the string table on it: the red-black rules after every kind
// of insertion order, equal keys, value replacement and ownership, and the table's lookups and copy.
#include <gtest/gtest.h>

#include <llib/core/lrbtree.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A value that counts its destructions.
struct Tracked {
    std::string text;
    int* freed;
    // The counter is borrowed, not owned, so it must outlive every value that points to it.
    Tracked(std::string t, int* f) : text(std::move(t)), freed(f) {}
    ~Tracked() { ++*freed; }
};

using Tree = LRBTree<LStringLongKeyTemplate<char>, Tracked>;
using Node = Tree::Node;

// Checks the red-black rules and the links below n; returns the black height, -1 on a violation.
int Check(const Node* n, const Node* parent, std::string* why)
{
    // An empty subtree has height 1, so a single black node returns 2.
    if (!n)
        return 1;
    if (n->parent != parent) {
        *why = "parent link of " + std::string(n->key.c_str());
        return -1;
    }
    // Colour 1 is red and 0 is black. A red root passes here because it has no parent, which is
    // why the insertion test checks the root's colour itself.
    if (n->colour == 1 && parent && parent->colour == 1) {
        *why = "red child of a red node at " + std::string(n->key.c_str());
        return -1;
    }
    // Rotations may bring an equal key to the left, so only strictly out-of-order keys are wrong.
    if (n->left && std::strcmp(n->left->key.c_str(), n->key.c_str()) > 0) {
        *why = "left key greater at " + std::string(n->key.c_str());
        return -1;
    }
    if (n->right && std::strcmp(n->right->key.c_str(), n->key.c_str()) < 0) {
        *why = "right key smaller at " + std::string(n->key.c_str());
        return -1;
    }
    // Both sides are always walked, so if both fail, why holds the message from the right side.
    int l = Check(n->left, n, why), r = Check(n->right, n, why);
    if (l < 0 || r < 0)
        return -1;
    if (l != r) {
        *why = "black heights differ at " + std::string(n->key.c_str());
        return -1;
    }
    // Only a black node adds to the height. A red node passes on the height of its children.
    return l + (n->colour == 0);
}

std::vector<std::string> InOrder(const Tree& t)
{
    std::vector<std::string> keys;
    for (Node* n = t.First(); n; n = Tree::Next(n))
        keys.push_back(n->key.c_str());
    return keys;
}

}  // namespace

TEST(RBTree, StaysBalancedForEveryInsertionOrder) {
    std::vector<std::string> ascending;
    for (int i = 0; i < 300; ++i) {
        char k[16];
        // Zero padding makes strcmp order equal numeric order: k00009 sorts before k00010, while
        // k9 would sort after k10.
        std::snprintf(k, sizeof k, "k%05d", i);
        ascending.push_back(k);
    }
    std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
    std::vector<std::string> shuffled = ascending;
    // Swapping by a fixed formula gives the same order on each run and keeps every key exactly
    // once. Index 0 swaps with 13, and index 1 with 7932 % 300 = 132.
    for (size_t i = 0; i < shuffled.size(); ++i)
        std::swap(shuffled[i], shuffled[(i * 7919 + 13) % shuffled.size()]);
    std::vector<std::string> repeated;
    // Five letters, with or without the two-byte suffix, give only 10 distinct keys for 200
    // insertions, so equal keys pile up throughout the tree.
    for (int i = 0; i < 200; ++i)
        repeated.push_back(std::string(1, char('a' + i % 5)) + (i % 3 ? "\xC3\xA9" : ""));

    for (const auto* order : {&ascending, &descending, &shuffled, &repeated}) {
        // The counter lives outside the inner block, so it can still be read after the tree's
        // destructor has run.
        int freed = 0;
        {
            Tree t;
            for (const std::string& k : *order) {
                t.Add(k.c_str(), new Tracked(k, &freed));
                std::string why;
                // Checking after each insertion stops the test at the first key that breaks a
                // rule, before later rotations can hide the cause.
                ASSERT_GE(Check(t.root, nullptr, &why), 0) << why;
                ASSERT_EQ(t.root->colour, 0);
            }
            // The walk is in strcmp order and holds every key, equal ones included.
            std::vector<std::string> want = *order;
            // Equal keys have identical text, so it doesn't matter that std::sort may reorder
            // them.
            std::sort(want.begin(), want.end(),
                      [](const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
            EXPECT_EQ(InOrder(t), want);
            for (const std::string& k : *order) {
                Node* n = t.FindNode(k.c_str());
                ASSERT_NE(n, nullptr) << k;
                // Among equal keys any of the nodes may be found; their values carry the same
                // text, so the check holds for each.
                EXPECT_EQ(n->value->text, k);
            }
            // One name lies above all the keys and one below, so the search runs off both ends of
            // the tree.
            EXPECT_EQ(t.FindNode("zzz"), nullptr);
            EXPECT_EQ(t.FindNode(""), nullptr);
        }
        EXPECT_EQ(freed, int(order->size())) << "every value freed with the tree";
    }
}

TEST(RBTree, EqualKeysAddOrReplace) {
    // Declared before both trees so that it is destroyed after them; their destructors still count
    // into it.
    int freed = 0;
    Tree t;
    Node* first = t.Add("b", new Tracked("one", &freed));
    Node* second = t.Add("b", new Tracked("two", &freed));
    EXPECT_NE(first, second);
    // Two nodes need no rotation, so the second stays a direct child of the first.
    EXPECT_EQ(first->right, second);  // equal keys go right
    EXPECT_EQ(t.FindNode("b"), first);  // the first lies on the search path
    EXPECT_EQ(t.Count(), 2u);

    Tree u;
    u.Add("m", new Tracked("m", &freed));
    u.Add("c", new Tracked("c", &freed));
    u.Add("x", nullptr);  // a node may hold no value
    // With m as root and c and x below it, an unchanged root pointer shows that the replacement
    // did not rebuild the tree.
    Node* before = u.root;
    Node* n = u.UpdateOrAdd("c", new Tracked("c2", &freed));
    EXPECT_EQ(freed, 1) << "the old value is freed";
    EXPECT_EQ(u.Count(), 3u);
    EXPECT_EQ(u.root, before);
    EXPECT_EQ(n->value->text, "c2");
    // The node held no value, so there is nothing to free and the count stays at 1.
    u.UpdateOrAdd("x", new Tracked("x", &freed));
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(u.FindNode("x")->value->text, "x");
    u.UpdateOrAdd("y", nullptr);  // a new name inserts
    EXPECT_EQ(u.Count(), 4u);
    std::string why;
    EXPECT_GE(Check(u.root, nullptr, &why), 0) << why;
}

TEST(StringTable, GetParmDefaultsAndEmptyValues) {
    LHashTableTemplate<char> table;
    table.SetParm("name", "value");
    table.SetParm("empty", "");
    table.SetParm("none", nullptr);
    // This goes straight to the tree to store a string object that has no buffer. Unlike a null
    // value, it reads as empty text and does not give the default.
    table.tree.Add("nobuffer", new LStringLongTemplate<char>());
    const char* fallback = "fallback";
    EXPECT_STREQ(table.GetParm("name", fallback), "value");
    EXPECT_EQ(table.GetParm("missing", fallback), fallback);  // the default pointer itself
    EXPECT_EQ(table.GetParm("none", fallback), fallback);
    EXPECT_STREQ(table.GetParm("empty", fallback), "");
    EXPECT_STREQ(table.GetParm("nobuffer", fallback), "");
    EXPECT_EQ(table.GetParm("missing", nullptr), nullptr);
    table.SetParm("name", "other");
    EXPECT_STREQ(table.GetParm("name", fallback), "other");
    // The names are name, empty, none and nobuffer. Setting name a second time replaced its value,
    // and none counts although it has no value.
    EXPECT_EQ(table.Count(), 4u);
}

TEST(StringTable, CopyKeepsTheLastOfEqualNamesInOrder) {
    // The entries go in through tree.Add because SetParm would replace the first a and leave no
    // equal names to copy.
    LHashTableTemplate<char> table;
    table.tree.Add("a", new LStringLongTemplate<char>("first"));
    table.tree.Add("c", new LStringLongTemplate<char>("c"));
    table.tree.Add("a", new LStringLongTemplate<char>("second"));
    table.tree.Add("b", nullptr);
    ASSERT_EQ(table.Count(), 4u);

    LHashTableTemplate<char> copy(table);
    EXPECT_EQ(copy.Count(), 3u);
    // The in-order walk meets a twice, first and then second, and the later value is the one that
    // stays.
    EXPECT_STREQ(copy.GetParm("a", nullptr), "second");
    EXPECT_STREQ(copy.GetParm("c", nullptr), "c");
    EXPECT_TRUE(copy.HasParm("b"));
    EXPECT_EQ(copy.GetParm("b", "dflt"), std::string("dflt"));
    // The copy owns its own values.
    EXPECT_NE(copy.tree.FindNode("c")->value, table.tree.FindNode("c")->value);

    LHashTableTemplate<char> assigned;
    // This entry shows that assignment discards the target's old content and does not merge into
    // it.
    assigned.SetParm("gone", "x");
    assigned = table;
    EXPECT_FALSE(assigned.HasParm("gone"));
    EXPECT_EQ(assigned.Count(), 3u);
}
