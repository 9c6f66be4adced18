// The intrusive singly linked list and the unsorted linked map built on it.
//
// A list item is a record with a member `T* next` (by convention its first member); the list owns
// its items and deletes them. LMap keeps {next, key, value} nodes in no particular order and
// searches them linearly, comparing keys with ==.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>

// Optional base of list items: gives the `next` member.
template <class T>
struct LListItem {
    T* next = nullptr;
};

template <class T>
class LList {
public:
    T* head = nullptr;

    LList() = default;
    ~LList() { Clear(); }
    LList(const LList&) = delete;
    LList& operator=(const LList&) = delete;
    LList(LList&& o) noexcept : head(std::exchange(o.head, nullptr)) {}
    LList& operator=(LList&& o) noexcept
    {
        if (this != &o) {
            Clear();
            head = std::exchange(o.head, nullptr);
        }
        return *this;
    }

    // Unlinks and deletes every item from the head on.
    void Clear()
    {
        while (head) {
            T* item = head;
            head = item->next;
            item->next = nullptr;
            delete item;
        }
    }

    bool IsEmpty() const { return head == nullptr; }
    uint64_t Count() const
    {
        uint64_t n = 0;
        for (const T* p = head; p; p = p->next)
            ++n;
        return n;
    }
    T* Last() const
    {
        T* p = head;
        while (p && p->next)
            p = p->next;
        return p;
    }
    T* GetAt(uint64_t index) const
    {
        T* p = head;
        while (p && index--)
            p = p->next;
        return p;
    }

    // Takes ownership of item and links it first.
    void AddHead(T* item)
    {
        item->next = head;
        head = item;
    }
    // Takes ownership of item and links it last.
    void AddTail(T* item)
    {
        item->next = nullptr;
        T** slot = &head;
        while (*slot)
            slot = &(*slot)->next;
        *slot = item;
    }
    // Links item after the items that order before it or equal to it; `compare(a, b)` is negative,
    // zero or positive like strcmp. An item equal to existing ones goes after them.
    template <class Compare>
    void AddOrdered(T* item, Compare compare)
    {
        T** slot = &head;
        while (*slot && compare(static_cast<const T*>(*slot), static_cast<const T*>(item)) <= 0)
            slot = &(*slot)->next;
        item->next = *slot;
        *slot = item;
    }
    // The same with the item type's own order: `int T::ListOrderCompare(const T& other) const`.
    void AddOrdered(T* item)
    {
        AddOrdered(item, [](const T* a, const T* b) { return a->ListOrderCompare(*b); });
    }

    // Unlinks item without deleting it; false when it is not in the list.
    bool Remove(T* item)
    {
        for (T** slot = &head; *slot; slot = &(*slot)->next) {
            if (*slot == item) {
                *slot = item->next;
                item->next = nullptr;
                return true;
            }
        }
        return false;
    }
    // Unlinks and deletes item; false (and nothing deleted) when it is not in the list.
    bool Delete(T* item)
    {
        if (!Remove(item))
            return false;
        delete item;
        return true;
    }

    // Sorts the items with a qsort comparator that receives pointers to item pointers
    // (T* const*), as the array comparators of the library do; the items are relinked in order.
    void Sort(int (*compare)(const void*, const void*))
    {
        uint64_t n = Count();
        if (n < 2)
            return;
        T** items = new T*[n];
        uint64_t i = 0;
        for (T* p = head; p; p = p->next)
            items[i++] = p;
        std::qsort(items, n, sizeof(T*), compare);
        for (i = 0; i + 1 < n; ++i)
            items[i]->next = items[i + 1];
        items[n - 1]->next = nullptr;
        head = items[0];
        delete[] items;
    }

    // Moves every item of other to the end of this list; other ends empty.
    void Splice(LList& other)
    {
        if (&other == this || !other.head)
            return;
        T** slot = &head;
        while (*slot)
            slot = &(*slot)->next;
        *slot = std::exchange(other.head, nullptr);
    }

    class Iterator {
    public:
        explicit Iterator(T* p) : p_(p) {}
        T& operator*() const { return *p_; }
        T* operator->() const { return p_; }
        Iterator& operator++()
        {
            p_ = p_->next;
            return *this;
        }
        bool operator==(const Iterator& o) const { return p_ == o.p_; }
        bool operator!=(const Iterator& o) const { return p_ != o.p_; }

    private:
        T* p_;
    };
    Iterator begin() const { return Iterator(head); }
    Iterator end() const { return Iterator(nullptr); }
};

// Appending cursor: holds the next-pointer slot into which the next item is linked (at first the
// list's head). Appending keeps the list's order without walking it each time.
template <class T>
class LListAddIterator {
public:
    explicit LListAddIterator(LList<T>& list) : slot_(&list.head)
    {
        while (*slot_)
            slot_ = &(*slot_)->next;
    }
    // Takes ownership of item and links it at the cursor (any items after the cursor follow it).
    void Add(T* item)
    {
        item->next = *slot_;
        *slot_ = item;
        slot_ = &item->next;
    }
    // Moves the whole of other in at the cursor; the cursor ends after its last item, other empty.
    void Splice(LList<T>& other)
    {
        T* first = std::exchange(other.head, nullptr);
        if (!first)
            return;
        T* last = first;
        while (last->next)
            last = last->next;
        last->next = *slot_;
        *slot_ = first;
        slot_ = &last->next;
    }
    T** Slot() const { return slot_; }

private:
    T** slot_;
};

// Empties destination, then appends, in order, a copy of every item of source (made with T's copy
// constructor; the copy's own next link is reset). Item types whose copy needs more overload it.
template <class T>
void LListCopy(LList<T>& destination, const LList<T>& source)
{
    if (&destination == &source)
        return;
    destination.Clear();
    LListAddIterator<T> out(destination);
    for (const T* p = source.head; p; p = p->next) {
        T* copy = new T(*p);
        copy->next = nullptr;
        out.Add(copy);
    }
}

template <class T>
class LListItemSearchCondition {
public:
    virtual ~LListItemSearchCondition() = default;
    virtual bool IsItemSatisfyCondition(const T* item) = 0;
};

struct LListHelper {
    // The first item of the list that meets the condition, or null.
    template <class T>
    static T* GetItemByCondition(const LList<T>& list, LListItemSearchCondition<T>& condition)
    {
        for (T* p = list.head; p; p = p->next)
            if (condition.IsItemSatisfyCondition(p))
                return p;
        return nullptr;
    }
};

template <class K, class V>
struct LMapNode {
    LMapNode* next = nullptr;
    K key;
    V value;

    LMapNode(const K& k, const V& v) : key(k), value(v) {}
};

template <class K, class V>
class LMap {
public:
    using Node = LMapNode<K, V>;
    LList<Node> list;

    // Replaces the value of the first node whose key is equal; otherwise a new node at the head.
    void SetValue(const K& key, const V& value)
    {
        if (Node* n = FindNode(key))
            n->value = value;
        else
            list.AddHead(new Node(key, value));
    }
    // The stored value of the first equal key, or the default.
    const V& GetValue(const K& key, const V& defaultValue) const
    {
        const Node* n = FindNode(key);
        return n ? n->value : defaultValue;
    }
    // The stored value of the first equal key, or null.
    V* Find(const K& key)
    {
        Node* n = FindNode(key);
        return n ? &n->value : nullptr;
    }
    const V* Find(const K& key) const
    {
        const Node* n = FindNode(key);
        return n ? &n->value : nullptr;
    }
    // Removes the first node with the key; false when there is none.
    bool Delete(const K& key)
    {
        Node* n = FindNode(key);
        return n && list.Delete(n);
    }
    void Clear() { list.Clear(); }
    uint64_t Count() const { return list.Count(); }
    bool IsEmpty() const { return list.IsEmpty(); }

    Node* FindNode(const K& key) const
    {
        for (Node* p = list.head; p; p = p->next)
            if (p->key == key)
                return p;
        return nullptr;
    }
    typename LList<Node>::Iterator begin() const { return list.begin(); }
    typename LList<Node>::Iterator end() const { return list.end(); }
};
