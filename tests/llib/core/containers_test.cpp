// ctest-labels: core
// Arrays, vectors, intrusive lists, linked maps, the byte-array stream and the counted pointer.
#include <gtest/gtest.h>

#include <llib/core/larray.h>
#include <llib/core/lcountedptr.h>
#include <llib/core/llist.h>
#include <llib/core/lstream.h>
#include <llib/core/lstring.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

// ---- vectors ---------------------------------------------------------------------------------

TEST(Vector, SetSizeGrowsToTwiceTheCapacityOrToTheSizeAsked) {
    struct Case {
        uint64_t count, capacity, size, wantCapacity;
    } cases[] = {
        {3, 4, 5, 8},    // twice the capacity is enough
        {3, 4, 20, 20},  // the size itself is more
        {3, 4, 4, 4},    // fits: no reallocation
        {3, 4, 1, 4},    // shrinking the count keeps the room
        {0, 0, 1, 1},
        {3, 4, 3, 4},    // same count: nothing happens
    };
    for (const Case& c : cases) {
        LVector<int> v;
        // The capacity is set first so that each case starts from exactly the room it names.
        // SetSize on an empty vector would choose 3 for a count of 3, since twice a capacity of
        // zero is still zero.
        v.SetArrayCapacity(c.capacity);
        v.SetSize(c.count);
        // Starting at 10 keeps the expected values apart from cleared memory.
        for (uint64_t i = 0; i < c.count; ++i)
            v[i] = int(i) + 10;
        v.SetSize(c.size);
        EXPECT_EQ(v.capacity, c.wantCapacity) << c.count << "/" << c.capacity << " -> " << c.size;
        EXPECT_EQ(v.count, c.size);
        for (uint64_t i = 0; i < std::min(c.count, c.size); ++i)
            EXPECT_EQ(v[i], int(i) + 10) << "element " << i << " kept";
    }
}

TEST(Vector, SetArrayCapacityKeepsWhatFitsAndTruncatesTheCount) {
    LVector<int> v;
    for (int i = 0; i < 6; ++i)
        v.Add(i * 3);
    EXPECT_EQ(v.count, 6u);
    // An unchanged pointer proves that asking for the present capacity does not move the elements.
    int* before = v.data;
    v.SetArrayCapacity(v.capacity);  // same capacity: untouched
    EXPECT_EQ(v.data, before);
    v.SetArrayCapacity(4);
    EXPECT_EQ(v.capacity, 4u);
    EXPECT_EQ(v.count, 4u);
    EXPECT_EQ((std::vector<int>(v.begin(), v.end())), (std::vector<int>{0, 3, 6, 9}));
    // A capacity of 0 gives up the buffer altogether: the data pointer becomes null and the count
    // falls to 0.
    v.SetArrayCapacity(0);
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.count, 0u);
}

// Plain integers without initializers, so the type does not clear itself and zeros in a new buffer
// must come from the vector.
struct Point {
    int x, y;
};

// A point vector must read zero beyond its old count. The fresh buffer is made to reuse a chunk
// that was just filled with garbage, so an uncleared buffer would show it.
TEST(Vector, PointVectorsStartClearedAndKeepTheirPoints) {
    LVector<Point> v;
    v.SetSize(3);
    for (int i = 0; i < 3; ++i)
        v[i] = {i + 1, -(i + 1)};
    {
        // The inner block matters: the garbage vector has to free its buffer before the next
        // growth, which asks for the same number of points and so is likely to get that chunk.
        LVector<Point> garbage;
        garbage.SetArrayCapacity(100);
        std::memset(garbage.data, 0x5A, 100 * sizeof(Point));
    }
    v.SetArrayCapacity(100);
    ASSERT_EQ(v.count, 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v[i].x, i + 1);
        EXPECT_EQ(v[i].y, -(i + 1));
    }
    // This fits the capacity of 100 set above, so no new buffer is made and elements 3 to 99 show
    // what that earlier growth left in the unused part.
    v.SetSize(100);
    for (int i = 3; i < 100; ++i)
        ASSERT_TRUE(v[i].x == 0 && v[i].y == 0) << "element " << i;

    LVector<Point> fresh;
    fresh.SetSize(5);
    // The variant without copying drops the contents, so the count is 0 although the capacity is
    // 7. The loop below reads through data because no element counts as present.
    fresh.SetArrayCapacityNoCopy(7);
    EXPECT_EQ(fresh.count, 0u);
    EXPECT_EQ(fresh.capacity, 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(fresh.data[i].x == 0 && fresh.data[i].y == 0);
}

TEST(Vector, OwningElementsMoveAcrossGrowthAndCopy) {
    LVector<std::string> v;
    // Thirty characters exceed the inline storage of common std::string implementations, so the
    // elements own heap memory. Moving them bytewise or destroying them twice would then do
    // visible damage.
    for (int i = 0; i < 40; ++i)
        v.Add(std::string(30, char('a' + i % 26)));
    EXPECT_GE(v.capacity, 40u);
    LVector<std::string> copy(v);
    // Shrinking the source after the copy shows that the two vectors do not share elements: the
    // copy still has its 40.
    v.SetArrayCapacity(2);
    ASSERT_EQ(copy.count, 40u);
    EXPECT_EQ(copy[39], std::string(30, char('a' + 39 % 26)));
    EXPECT_EQ(v[1], std::string(30, 'b'));
    LVector<std::string> moved(std::move(copy));
    EXPECT_EQ(copy.data, nullptr);
    EXPECT_EQ(moved.count, 40u);

    // Appending one of its own elements while the buffer has to move.
    LVector<std::string> self;
    self.Add(std::string(40, 'z'));
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(self.count, self.capacity);
        // The argument refers into the buffer that is about to be replaced. Add has to take its
        // value before the old elements are gone, and the assertion above makes sure that the
        // vector is full, so that the buffer really has to grow.
        self.Add(self[0]);
        self.SetArrayCapacity(self.count);  // full again for the next round
    }
    for (const std::string& s : self)
        EXPECT_EQ(s, std::string(40, 'z'));
}

TEST(Vector, LargeVariantsEndEmptyWhenRefused) {
    LVector<unsigned char> v;
    ASSERT_TRUE(v.SetSizeLarge(10));
    std::memcpy(v.data, "0123456789", 10);
    ASSERT_TRUE(v.SetArrayCapacityLarge(2000000));  // grows, keeps the contents
    EXPECT_EQ(v.count, 10u);
    EXPECT_EQ(std::memcmp(v.data, "0123456789", 10), 0);

    // A refused request returns false and also discards what was there, ending with no data, count
    // 0 and capacity 0. A caller cannot fall back on the old contents.
    EXPECT_FALSE(v.SetArrayCapacityLarge(uint64_t(1) << 60));
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.count, 0u);
    EXPECT_EQ(v.capacity, 0u);

    ASSERT_TRUE(v.SetSizeLarge(3));
    EXPECT_FALSE(v.SetSizeLarge(uint64_t(1) << 60));
    EXPECT_EQ(v.count, 0u);
    EXPECT_EQ(v.data, nullptr);
}

TEST(Arrays, CapacitySettersAndRefusedLargeBuffers) {
    LArray<float> a;
    a.SetArrayCapacity(16);
    ASSERT_NE(a.data, nullptr);
    a[15] = 1.5f;
    ASSERT_TRUE(a.SetArrayCapacityLarge(1000));
    // 2^62 elements of four bytes are 2^64 bytes, which wraps to 0 in 64 bits. An unchecked
    // product would ask for an empty buffer and seem to succeed.
    EXPECT_FALSE(a.SetArrayCapacityLarge(uint64_t(1) << 62));  // the byte count overflows
    EXPECT_EQ(a.data, nullptr);

    LSizedArray<unsigned char> s;
    ASSERT_TRUE(s.SetArrayCapacityLarge(5));
    // Here setting the capacity also sets the count, while an LVector keeps its count when its
    // capacity grows.
    EXPECT_EQ(s.count, 5u);
    EXPECT_FALSE(s.SetArrayCapacityLarge(uint64_t(1) << 60));
    EXPECT_EQ(s.data, nullptr);
    EXPECT_EQ(s.count, 0u);
}

// ---- lists and maps --------------------------------------------------------------------------

struct Node {
    Node* next = nullptr;
    int value;
    // Points to a counter in the test, which each destructor call increments. The counter must be
    // declared before the lists so that it outlives their nodes.
    int* deleted;
    Node(int v, int* d) : value(v), deleted(d) {}
    // Leaves next at null on purpose: a copied node must not point into the source's list.
    Node(const Node& o) : value(o.value), deleted(o.deleted) {}
    ~Node() { ++*deleted; }
    // Compares by tens, so 21 and 25 count as equal. That makes the order among equal items
    // visible.
    int ListOrderCompare(const Node& o) const { return value / 10 - o.value / 10; }
};

static std::vector<int> Values(const LList<Node>& list)
{
    std::vector<int> out;
    for (const Node& n : list)
        out.push_back(n.value);
    return out;
}

TEST(List, ClearAndDestructorDeleteEveryNode) {
    int deleted = 0;
    {
        LList<Node> list;
        for (int i = 0; i < 5; ++i)
            list.AddTail(new Node(i, &deleted));
        list.AddHead(new Node(-1, &deleted));
        EXPECT_EQ(Values(list), (std::vector<int>{-1, 0, 1, 2, 3, 4}));
        EXPECT_EQ(list.Count(), 6u);
        list.Clear();
        EXPECT_EQ(deleted, 6);
        EXPECT_TRUE(list.IsEmpty());
        list.AddTail(new Node(7, &deleted));
        list.AddTail(new Node(8, &deleted));
    }
    // Six nodes went with Clear, and the destructor deletes the two added afterwards.
    EXPECT_EQ(deleted, 8);
}

TEST(List, RemoveDeleteAndForeignItems) {
    int deleted = 0;
    LList<Node> list;
    Node* items[4];
    for (int i = 0; i < 4; ++i)
        list.AddTail(items[i] = new Node(i, &deleted));
    // Remove only unlinks the node and leaves it to the caller, while Delete also destroys it.
    // That is why the test deletes this one itself at the end.
    EXPECT_TRUE(list.Remove(items[0]));  // the head
    EXPECT_EQ(deleted, 0);
    EXPECT_TRUE(list.Delete(items[3]));  // the tail
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2}));
    EXPECT_FALSE(list.Delete(items[0]));  // no longer in the list: not deleted
    EXPECT_EQ(deleted, 1);
    delete items[0];
}

// The sort passes pointers to array slots that hold node pointers, hence the double indirection.
// Comparing instead of subtracting avoids integer overflow.
static int CompareNodePointers(const void* a, const void* b)
{
    const Node* x = *static_cast<Node* const*>(a);
    const Node* y = *static_cast<Node* const*>(b);
    return x->value < y->value ? -1 : x->value > y->value ? 1 : 0;
}

TEST(List, SortOrderedInsertCopyAndAppendCursor) {
    int deleted = 0;
    LList<Node> list;
    for (int v : {5, 3, 9, 1, 7, 3})
        list.AddTail(new Node(v, &deleted));
    list.Sort(CompareNodePointers);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3, 3, 5, 7, 9}));

    // Ordered by tens: an item equal to existing ones goes after them.
    LList<Node> ordered;
    for (int v : {21, 5, 13, 2, 17, 40, 25})
        ordered.AddOrdered(new Node(v, &deleted));
    // 2 goes behind 5, 17 behind 13, and 25 behind 21 but before 40.
    EXPECT_EQ(Values(ordered), (std::vector<int>{5, 2, 13, 17, 21, 25, 40}));

    LList<Node> copy;
    copy.AddTail(new Node(99, &deleted));
    // The copy first deletes the 99 in the destination and then builds nodes of its own, so both
    // lists can delete theirs.
    LListCopy(copy, list);
    EXPECT_EQ(deleted, 1);  // the old content of the destination
    EXPECT_EQ(Values(copy), Values(list));
    EXPECT_NE(copy.head, list.head);

    LListAddIterator<Node> cursor(list);  // starts after the last item
    cursor.Add(new Node(100, &deleted));
    // The nodes change owner without being copied, which leaves the other list empty. The cursor
    // moves behind the last of them, so 101 ends up after 40.
    cursor.Splice(ordered);
    cursor.Add(new Node(101, &deleted));
    EXPECT_TRUE(ordered.IsEmpty());
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3, 3, 5, 7, 9, 100, 5, 2, 13, 17, 21, 25, 40, 101}));
}

// The library's string nodes sort with its array comparator (byte order: upper case first).
TEST(List, StringNodesSortWithTheArrayComparator) {
    LList<LStringListableTemplate<char>> list;
    for (const char* t : {"pear", "Apple", "apple", "\xC3\xA9" "clair", "banana", "apple"})
        list.AddTail(new LStringListableTemplate<char>(t));
    list.Sort(LListArrayComparePtr);
    std::vector<std::string> got;
    for (const auto& n : list)
        got.push_back(n.text);
    // The accented word comes last because its first byte, 0xC3, is compared as unsigned; as a
    // signed char it would sort before the letters.
    EXPECT_EQ(got, (std::vector<std::string>{"Apple", "apple", "apple", "banana", "pear", "\xC3\xA9" "clair"}));
}

TEST(Map, SetGetAndDeleteTheFirstEqualKey) {
    LMap<long, std::string> map;
    map.SetValue(1, "one");
    map.SetValue(2, "two");
    map.SetValue(1, "uno");  // replaces, no second node
    EXPECT_EQ(map.Count(), 2u);
    // Replacing the value of key 1 did not move its node, so key 2, added later, is still at the
    // head.
    EXPECT_EQ(map.list.head->key, 2);  // new keys go to the head
    const std::string fallback = "none";
    EXPECT_EQ(map.GetValue(1, fallback), "uno");
    // A missing key returns a reference to the fallback itself, not a copy. The fallback must
    // therefore outlive the use of the result.
    EXPECT_EQ(&map.GetValue(3, fallback), &fallback);
    EXPECT_TRUE(map.Delete(1));
    EXPECT_FALSE(map.Delete(1));
    EXPECT_EQ(map.Find(1), nullptr);
    ASSERT_NE(map.Find(2), nullptr);
    EXPECT_EQ(*map.Find(2), "two");
}

// ---- byte-array stream -----------------------------------------------------------------------

TEST(ByteStream, GrowsByHalfAgainOrToWhatTheWriteNeeds) {
    LSizedArray<unsigned char> bytes;
    bytes.SetArrayCapacity(10);
    std::memcpy(bytes.data, "abcdefghij", 10);
    LOutputStreamByteArrayBase s(bytes);
    ASSERT_TRUE(s.SetPosition(8));
    // Four bytes at position 8 need 12, and 10 plus half of it gives a capacity of 15. The length
    // grows to 12, not to the capacity.
    EXPECT_EQ(s.WriteBase("WXYZ", 4), 4u);
    EXPECT_EQ(s.capacity, 15u);
    EXPECT_EQ(bytes.count, 12u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.data), 12), "abcdefghWXYZ");
    EXPECT_EQ(s.position, 12u);

    std::string big(40, 'q');
    EXPECT_EQ(s.WriteBase(big.data(), big.size()), 40u);  // 52 needed is more than 22
    EXPECT_EQ(s.capacity, 52u);
    EXPECT_EQ(s.WriteBase("x", 1), 1u);
    // 53 bytes are needed, and 52 plus half of it is 78.
    EXPECT_EQ(s.capacity, 78u);
    EXPECT_EQ(bytes.count, 53u);

    // Patch a field inside what was written; the length stays.
    ASSERT_TRUE(s.SetPosition(0));
    // 54 lies past the length of 53, though well inside the capacity of 78, so the length is what
    // limits positions. The refused call leaves the position at 0, where the next write lands.
    EXPECT_FALSE(s.SetPosition(54));
    EXPECT_EQ(s.WriteBase("AB", 2), 2u);
    EXPECT_EQ(bytes.count, 53u);
    EXPECT_EQ(bytes.data[0], 'A');
}

TEST(ByteStream, FailedWritesLeaveTheStreamAsItWas) {
    LSizedArray<unsigned char> bytes;
    LOutputStreamByteArrayBase s(bytes);
    EXPECT_EQ(s.WriteBase(nullptr, 3), 0u);
    EXPECT_EQ(s.WriteBase("abc", 3), 3u);
    const unsigned char* data = bytes.data;
    const char one = 'z';
    // The growth is refused by the guarded allocator before any byte is read.
    EXPECT_EQ(s.WriteBase(&one, uint64_t(1) << 60), 0u);
    // 3 plus UINT64_MAX wraps to 2, which would seem to fit the capacity of 3 if the sum were not
    // checked.
    EXPECT_EQ(s.WriteBase(&one, UINT64_MAX), 0u);  // position + n overflows
    // Unlike the refused vector requests above, a failed write keeps the old buffer and its
    // contents.
    EXPECT_EQ(bytes.data, data);
    EXPECT_EQ(bytes.count, 3u);
    EXPECT_EQ(s.position, 3u);
    EXPECT_EQ(s.capacity, 3u);
}

TEST(ByteStream, APositionPastTheEndLeavesAZeroedGap) {
    LSizedArray<unsigned char> bytes;
    LOutputStreamByteArrayBase s(bytes);
    ASSERT_EQ(s.WriteBase("ab", 2), 2u);
    // SetPosition refuses positions past the length, so the field is set by hand. Writing one byte
    // at 6 makes the length 7, and bytes 2 to 5, which no one wrote, must read as zero.
    s.position = 6;  // set directly, past the length
    ASSERT_EQ(s.WriteBase("c", 1), 1u);
    ASSERT_EQ(bytes.count, 7u);
    EXPECT_EQ(std::memcmp(bytes.data, "ab\0\0\0\0c", 7), 0);
}

// ---- counted pointer -------------------------------------------------------------------------

struct Counted : LCountedObject {
    // Atomic because the last reference may be dropped on any thread. Being static, it keeps its
    // value between runs, so the test resets it first.
    static inline std::atomic<int> destroyed{0};
    ~Counted() { ++destroyed; }
};

TEST(CountedPtr, ResetFromManyThreadsDestroysExactlyOnce) {
    Counted::destroyed = 0;
    LCountedPtr<Counted> root(new Counted);
    EXPECT_EQ(root->refCount.load(), 1);
    std::vector<std::thread> threads;
    // Eight copies of root add eight references to the first one, which gives 9.
    std::vector<LCountedPtr<Counted>> holders(8, root);
    EXPECT_EQ(root->refCount.load(), 9);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&holders, t] {
            // Each round takes two references and gives both back. A thread uses just its own
            // holder, so the threads contend for the reference count and not for a pointer object.
            for (int i = 0; i < 20000; ++i) {
                LCountedPtr<Counted> copy(holders[t]);
                LCountedPtr<Counted> other = copy;
                other.reset();
                EXPECT_EQ(other.get(), nullptr);
            }
            holders[t].reset();
        });
    for (auto& th : threads)
        th.join();
    // Root still holds its reference, so a destruction seen here would mean that a decrement was
    // counted twice.
    EXPECT_EQ(Counted::destroyed.load(), 0);
    EXPECT_EQ(root->refCount.load(), 1);
    root.reset();
    EXPECT_EQ(Counted::destroyed.load(), 1);
    EXPECT_EQ(root.get(), nullptr);
    root.reset();  // nothing held: only stays null
    EXPECT_EQ(Counted::destroyed.load(), 1);
}
