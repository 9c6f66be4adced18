// The string-keyed red-black tree and the string-to-string table built on it (the attribute table
// of an XML element, URL-encoded parameter lists).
//
// Keys are ordered by strcmp; a key equal to a node's key goes to that node's right subtree, so
// equal keys may coexist (Add), or a value is replaced in place (UpdateOrAdd). Nodes own their key
// and their value; there is no removal of single entries: the whole tree goes with its owner.
#pragma once

#include <llib/core/lstring.h>

#include <cstdint>
#include <utility>

template <class K, class V>
struct LRBTreeNodeItem {
    K key;
    V* value = nullptr;  // owned, may be null
    int32_t colour = 1;  // 1 red, 0 black
    LRBTreeNodeItem* left = nullptr;
    LRBTreeNodeItem* right = nullptr;
    LRBTreeNodeItem* parent = nullptr;

    LRBTreeNodeItem(const char* k, V* v) : key(k ? k : ""), value(v) {}
    ~LRBTreeNodeItem() { delete value; }
    LRBTreeNodeItem(const LRBTreeNodeItem&) = delete;
    LRBTreeNodeItem& operator=(const LRBTreeNodeItem&) = delete;
};

template <class K, class V>
class LRBTree {
public:
    using Node = LRBTreeNodeItem<K, V>;
    static constexpr int32_t kRed = 1;
    static constexpr int32_t kBlack = 0;

    Node* root = nullptr;

    LRBTree() = default;
    ~LRBTree() { Clear(); }
    LRBTree(const LRBTree&) = delete;
    LRBTree& operator=(const LRBTree&) = delete;
    LRBTree(LRBTree&& o) noexcept : root(std::exchange(o.root, nullptr)) {}
    LRBTree& operator=(LRBTree&& o) noexcept
    {
        if (this != &o) {
            Clear();
            root = std::exchange(o.root, nullptr);
        }
        return *this;
    }

    void Clear()
    {
        DeleteNodeTree(root);
        root = nullptr;
    }
    bool IsEmpty() const { return root == nullptr; }

    // The first node with an equal key met on the way down from the root, or null.
    Node* FindNode(const char* key) const
    {
        Node* n = root;
        while (n) {
            int c = n->key.CompareOrdered(key);
            if (c == 0)
                return n;
            n = c > 0 ? n->left : n->right;
        }
        return nullptr;
    }

    // Always inserts a new node (a copy of the key; the value, which may be null, becomes owned).
    Node* Add(const char* key, V* value)
    {
        Node** slot = &root;
        Node* parent = nullptr;
        while (*slot) {
            parent = *slot;
            slot = parent->key.CompareOrdered(key) > 0 ? &parent->left : &parent->right;
        }
        return Link(slot, parent, key, value);
    }

    // Replaces the value of the first node with an equal key met on the way down (the old value is
    // freed; the shape is unchanged), otherwise inserts as Add.
    Node* UpdateOrAdd(const char* key, V* value)
    {
        Node** slot = &root;
        Node* parent = nullptr;
        while (*slot) {
            parent = *slot;
            int c = parent->key.CompareOrdered(key);
            if (c == 0) {
                if (parent->value != value) {
                    delete parent->value;
                    parent->value = value;
                }
                return parent;
            }
            slot = c > 0 ? &parent->left : &parent->right;
        }
        return Link(slot, parent, key, value);
    }

    // Frees a subtree: children first, then the node with its key and value.
    static void DeleteNodeTree(Node* node)
    {
        if (!node)
            return;
        DeleteNodeTree(node->left);
        DeleteNodeTree(node->right);
        delete node;
    }

    // In-order walk: the leftmost node, then successors.
    Node* First() const
    {
        Node* n = root;
        while (n && n->left)
            n = n->left;
        return n;
    }
    static Node* Next(Node* n)
    {
        if (!n)
            return nullptr;
        if (n->right) {
            n = n->right;
            while (n->left)
                n = n->left;
            return n;
        }
        Node* p = n->parent;
        while (p && n == p->right) {
            n = p;
            p = p->parent;
        }
        return p;
    }

    uint64_t Count() const
    {
        uint64_t k = 0;
        for (Node* n = First(); n; n = Next(n))
            ++k;
        return k;
    }

private:
    Node* Link(Node** slot, Node* parent, const char* key, V* value)
    {
        Node* node = new Node(key, value);
        node->parent = parent;
        *slot = node;
        Rebalance(node);
        return node;
    }

    void RotateLeft(Node* x)
    {
        Node* y = x->right;
        x->right = y->left;
        if (y->left)
            y->left->parent = x;
        y->parent = x->parent;
        if (!x->parent)
            root = y;
        else if (x == x->parent->left)
            x->parent->left = y;
        else
            x->parent->right = y;
        y->left = x;
        x->parent = y;
    }

    void RotateRight(Node* x)
    {
        Node* y = x->left;
        x->left = y->right;
        if (y->right)
            y->right->parent = x;
        y->parent = x->parent;
        if (!x->parent)
            root = y;
        else if (x == x->parent->right)
            x->parent->right = y;
        else
            x->parent->left = y;
        y->right = x;
        x->parent = y;
    }

    void Rebalance(Node* x)
    {
        while (x != root && x->parent->colour == kRed) {
            Node* p = x->parent;
            Node* g = p->parent;  // a red parent is never the root, so it has one
            if (p == g->left) {
                Node* uncle = g->right;
                if (uncle && uncle->colour == kRed) {
                    p->colour = kBlack;
                    uncle->colour = kBlack;
                    g->colour = kRed;
                    x = g;
                    continue;
                }
                if (x == p->right) {
                    x = p;
                    RotateLeft(x);
                    p = x->parent;
                }
                p->colour = kBlack;
                g->colour = kRed;
                RotateRight(g);
            } else {
                Node* uncle = g->left;
                if (uncle && uncle->colour == kRed) {
                    p->colour = kBlack;
                    uncle->colour = kBlack;
                    g->colour = kRed;
                    x = g;
                    continue;
                }
                if (x == p->left) {
                    x = p;
                    RotateRight(x);
                    p = x->parent;
                }
                p->colour = kBlack;
                g->colour = kRed;
                RotateLeft(g);
            }
        }
        root->colour = kBlack;
        root->parent = nullptr;
    }
};

template <class T>
class LHashTableTemplate;

// A string-to-string table: names to owned values, kept in name order.
template <>
class LHashTableTemplate<char> {
public:
    using Tree = LRBTree<LStringLongKeyTemplate<char>, LStringLongTemplate<char>>;
    using Node = Tree::Node;

    Tree tree;

    LHashTableTemplate() = default;
    // Visits the source in name order and UpdateOrAdds a copy of each value, so of equal names the
    // last one in order wins.
    LHashTableTemplate(const LHashTableTemplate& o) { CopyFrom(o); }
    // Empties the table, then the same as the copy.
    LHashTableTemplate& operator=(const LHashTableTemplate& o)
    {
        if (this != &o) {
            tree.Clear();
            CopyFrom(o);
        }
        return *this;
    }
    LHashTableTemplate(LHashTableTemplate&&) noexcept = default;
    LHashTableTemplate& operator=(LHashTableTemplate&&) noexcept = default;

    // The value's text for the name; the default itself when the name is missing or has no value;
    // the empty text when the value has no buffer.
    const char* GetParm(const char* name, const char* defaultValue) const
    {
        const Node* n = tree.FindNode(name);
        if (!n || !n->value)
            return defaultValue;
        return n->value->c_str();
    }
    // Sets the name's value (a copy of the text; a null text stores no value), replacing an earlier one.
    void SetParm(const char* name, const char* value)
    {
        tree.UpdateOrAdd(name, value ? new LStringLongTemplate<char>(value) : nullptr);
    }
    bool HasParm(const char* name) const { return tree.FindNode(name) != nullptr; }
    void Clear() { tree.Clear(); }
    bool IsEmpty() const { return tree.IsEmpty(); }
    uint64_t Count() const { return tree.Count(); }

    // In-order walk.
    Node* First() const { return tree.First(); }
    static Node* Next(Node* n) { return Tree::Next(n); }

private:
    void CopyFrom(const LHashTableTemplate& o)
    {
        for (Node* n = o.tree.First(); n; n = Tree::Next(n))
            tree.UpdateOrAdd(n->key.c_str(), n->value ? new LStringLongTemplate<char>(*n->value) : nullptr);
    }
};
