// The algorithm class tree: not-provided defaults, slots, destruction.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>

#include "core/DeviceDefinition.h"
#include "core/FlashAlg64.h"
#include "lm_fixture.h"
#include "stdnand/StdNand.h"

namespace {

// Position of a virtual operation in its table (pointer-to-member form of
// the C++ ABI both builds use: 1 + byte offset into the table).
template <class F>
size_t SlotOf(F pmf) {
  // Mirrors the two words of a pointer to member: ptr tells the function, adj the shift of the
  // object pointer. Only ptr is used, so the slot counts within the table of the class that the
  // pointer's type names.
  struct {
    uintptr_t ptr;
    ptrdiff_t adj;
  } r;
  static_assert(sizeof(pmf) == sizeof(r), "pointer-to-member layout");
  // Copying the bytes avoids reading the member pointer through an unrelated type, which the
  // language does not allow.
  std::memcpy(&r, &pmf, sizeof r);
  EXPECT_EQ(r.ptr & 1, 1u) << "not virtual";
  // Undoes the encoding: with 8-byte pointers the third entry, slot 2, lies at offset 16, is
  // stored as 17, and (17 - 1) / 8 gives 2 again. For a non-virtual function ptr is a plain code
  // address, hence the odd-bit check before this.
  return (r.ptr - 1) / sizeof(void*);
}

// Fixture with a bare FlashAlg64, so the calls land in the default bodies and not in StdNand's.
// The object is a member and is therefore constructed before SetUp runs; it gets the host only at
// the end of SetUp.
class AlgorithmTest : public WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    Register();
    // Must precede any call that raises or sets a supply, since the tests look for the outcome in
    // host_.
    alg_.ProgApiPtrSet(&host_);
  }
  FlashAlg64 alg_{DeviceParmsGet(), DevicePinsGet(), DeviceSectorsGet(), AlgorithmTypes::ALGO_TYPE_STDNAND,
                  PROG_API_FLASH};
};

TEST_F(AlgorithmTest, OperationsNotProvidedRaise33WithTheirHeaderLine) {
  KVAlgorithm* kv = alg_.KVView();
  AlgImagePaging* pg = alg_.PagingView();
  ImagePageInfo info{};
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* file;
    int line;
  };
  const char* fa = "include\\FlashAlg";
  const char* f64 = "include\\FlashAlg64";
  // Each row names the header and line its default body reports. The Program, Verify and Read
  // without arguments are expected from the FlashAlg header, the other rows from FlashAlg64's, so
  // a line added or removed above one of these bodies means changing its number here.
  const Case cases[] = {
      {"PowerUp", [&] { kv->PowerUp(); }, f64, 27},
      {"PowerDown", [&] { kv->PowerDown(); }, f64, 33},
      {"IDCheck", [&] { kv->IDCheck(); }, f64, 39},
      {"BlankCheck", [&] { kv->BlankCheck(); }, f64, 46},
      {"Erase", [&] { kv->Erase(); }, f64, 53},
      {"Program()", [&] { kv->Program(); }, fa, 61},
      {"Protect", [&] { kv->Protect(); }, f64, 67},
      {"Verify()", [&] { kv->Verify(); }, fa, 75},
      {"Read()", [&] { kv->Read(); }, fa, 82},
      {"Function1", [&] { kv->Function1(nullptr, 0); }, f64, 133},
      {"Function2", [&] { kv->Function2(nullptr, 0); }, f64, 142},
      {"Function3", [&] { kv->Function3(nullptr, 0); }, f64, 151},
      {"Op1", [&] { kv->Op1(nullptr, 0); }, f64, 160},
      {"Op2", [&] { kv->Op2(nullptr, 0); }, f64, 169},
      {"Op3", [&] { kv->Op3(nullptr, 0); }, f64, 178},
      {"EraseBlock", [&] { kv->EraseBlock(0); }, f64, 108},
      {"ProgramBlock", [&] { kv->ProgramBlock(0); }, f64, 116},
      {"ProtectBlock", [&] { kv->ProtectBlock(0); }, f64, 124},
      {"Program(info)", [&] { pg->Program(info); }, f64, 60},
      {"Verify(info)", [&] { pg->Verify(info); }, f64, 74},
      {"Read(info)", [&] { pg->Read(info); }, f64, 81},
      {"VerifySecProt", [&] { pg->VerifySecProt(); }, f64, 90},
      {"ReadSecProt", [&] { alg_.ReadSecProt(); }, f64, 96},
  };
  for (const Case& c : cases) {
    // Without this an error left by the previous row could satisfy the checks of a call that
    // raised nothing.
    host_.ClearRecords();
    EXPECT_FALSE(host_.Call(c.call)) << c.name;
    // Fatal on purpose, because the next lines dereference the record.
    ASSERT_NE(host_.LastError(), nullptr) << c.name;
    EXPECT_EQ(host_.LastError()->code, 33u) << c.name;
    EXPECT_EQ(host_.LastError()->file, c.file) << c.name;
    EXPECT_EQ(host_.LastError()->line, c.line) << c.name;
    EXPECT_EQ(host_.LastError()->msg, "") << c.name;
  }
  // The flash class alone keeps its own lines.
  FlashAlg& flash = alg_;
  host_.ClearRecords();
  EXPECT_FALSE(host_.Call([&] { flash.FlashAlg::PowerUp(); }));
  EXPECT_EQ(host_.LastError()->line, 28);
}

TEST_F(AlgorithmTest, GettersInitializeAndSupplies) {
  KVAlgorithm* kv = alg_.KVView();
  EXPECT_EQ(kv->GetDevParms()->NumSectors, 1024u);
  EXPECT_EQ(kv->GetNumSectors(), 1024u);
  // A sector is 0x21000 = 135168 bytes, which is 64 pages of 2112. End is the last byte inside the
  // sector, so it is Start + 0x20FFF and not the next sector's start.
  EXPECT_EQ(kv->GetDevSectors()[1023].Start, 1023u * 0x21000u);
  EXPECT_EQ(kv->GetDevSectors()[1023].End, 1023u * 0x21000u + 0x20FFFu);
  EXPECT_EQ(kv->GetDevPins()[4].PinFunc, 0xA6u);
  EXPECT_EQ(kv->GetDevPins()[2].PinFunc, 31u);
  kv->Initialize();
  EXPECT_EQ(kv->AddrWordGet(KVAlgorithm::COMPARE), board::kComparePort);
  EXPECT_EQ(kv->AddrWordGet(KVAlgorithm::COMPARE_MASK), board::kAuxPort);
  EXPECT_EQ(kv->AddrWordGet(KVAlgorithm::GANG2), board::kGangDataPort);
  // Called by qualified name because the virtual call would reach FlashAlg64's PowerUp, which
  // raises 33 and sets no supply.
  kv->KVAlgorithm::PowerUp();
  EXPECT_EQ(host_.SupplyLevel(1), 180);
  EXPECT_EQ(host_.SupplyLevel(2), 800);
  EXPECT_EQ(host_.SupplyLevel(3), 175);
  kv->KVAlgorithm::PowerDown();
  EXPECT_EQ(host_.SupplyLevel(1), 0);
  EXPECT_EQ(host_.Supplies().back().apply, 1);
}

TEST_F(AlgorithmTest, IsSupported) {
  // Starts out pointing at itself, so that the null found afterwards proves IsSupported wrote to
  // it.
  void* p = &p;
  EXPECT_TRUE(alg_.IsSupported(AlgorithmTypes::ALG_QUERY_BASIC, &p));
  EXPECT_EQ(p, nullptr);
  EXPECT_FALSE(alg_.IsSupported(static_cast<AlgorithmTypes::ALG_SUPPORT_QUERY_E>(1), nullptr));
}

TEST_F(AlgorithmTest, StdNandDestructsOutOfTheAlignedBuffer) {
  // Taken first and compared relatively, since blocks held by others in the aligned buffer would
  // upset an absolute count.
  int before = LM_Phapi::AlignedBufBlocksGet();
  KVAlgorithm* kv = AlgoCreate();
  ASSERT_NE(kv, nullptr);
  EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), before + 1);
  EXPECT_EQ(kv->AlgoTypeGet(), 5u);
  EXPECT_NE(kv->TypeWordGet() & 0x80000000u, 0u);
  KVAlgorithm::AlgorithmDestruct(kv);
  EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), before);
  // Destroying null has to be accepted quietly; this call only has to return.
  KVAlgorithm::AlgorithmDestruct(nullptr);
}

// The entry at `slot` of the table of the view `view` (how the host calls).
template <class Fn, class View>
Fn TableEntry(View* view, size_t slot) {
  // The first word of a polymorphic view points at its table. Fn must spell out the object pointer
  // as its first parameter and a reference parameter as a pointer, because the call bypasses the
  // compiler's member call.
  void** table = *reinterpret_cast<void***>(view);
  return reinterpret_cast<Fn>(table[slot]);
}

TEST(AlgorithmSlots, HostTablesInSlotOrder) {
  using K = KVAlgorithm;
  // The flash view, slot 0 reserved.
  const size_t kv[] = {
      SlotOf(&K::ProgApiPtrSet), SlotOf(&K::Initialize), SlotOf(&K::GetDevParms), SlotOf(&K::GetDevPins),
      SlotOf(&K::AlgoTypeGet), SlotOf(&K::APITypeGet), SlotOf(&K::PowerUp), SlotOf(&K::PowerDown),
      SlotOf(&K::IDCheck), SlotOf(&K::BlankCheck), SlotOf(&K::Erase),
      SlotOf(static_cast<int (K::*)()>(&K::Program)), SlotOf(&K::Protect),
      SlotOf(static_cast<int (K::*)()>(&K::Verify)), SlotOf(&K::GetDevSectors), SlotOf(&K::GetNumSectors),
      SlotOf(static_cast<int (K::*)()>(&K::Read)), SlotOf(&K::Function1), SlotOf(&K::Function2),
      SlotOf(&K::Function3), SlotOf(&K::Op1), SlotOf(&K::Op2), SlotOf(&K::Op3), SlotOf(&K::EraseBlock),
      SlotOf(&K::ProgramBlock), SlotOf(&K::ProtectBlock)};
  // The array follows the host's order and slot 0 is reserved, so the entry at index 6, PowerUp,
  // has to be in slot 7. An operation inserted or moved in KVAlgorithm shifts the later ones and
  // fails here.
  for (size_t i = 0; i < sizeof kv / sizeof kv[0]; ++i) EXPECT_EQ(kv[i], i + 1) << "flash view operation " << i;
  // The paging view: slot 1 is the host's one destructor entry.
  EXPECT_EQ(SlotOf(&AlgImagePaging::Destruct), 1u);
  EXPECT_EQ(SlotOf(&AlgImagePaging::Program), 2u);
  EXPECT_EQ(SlotOf(&AlgImagePaging::Verify), 3u);
  EXPECT_EQ(SlotOf(&AlgImagePaging::VerifySecProt), 4u);
  EXPECT_EQ(SlotOf(&AlgImagePaging::Read), 5u);
  EXPECT_EQ(SlotOf(&AlgImagePaging::IsSupported), 6u);
  EXPECT_EQ(SlotOf(&FlashAlg64::ReadSecProt), 7u);
  EXPECT_EQ(SlotOf(&Alg64::GetDevSectorGroups), 1u);
  EXPECT_EQ(SlotOf(&Alg64::GetDevParms64), 2u);
  // StdNand's own operations follow in their order; this ABI puts every
  // flash-view operation that FlashAlg64 defines again, and the C++
  // destructor, into the paging view's table before them.
  const size_t own = SlotOf(&StdNand::IDCheckNoDieSwitch);
  EXPECT_GE(own, 8u);
  // Pins the distance and not the absolute slot, which the ABI's extra entries move: a virtual
  // operation added between these two makes it 22.
  EXPECT_EQ(SlotOf(&StdNand::GetRealBBMarkPage), own + 21);
#if defined(LM_TARGET_BUILD)
  EXPECT_EQ(KVViewOffset(), 8u);
#endif
}

// A flash-view destructor that leaves a trace.
struct TracedAlg : FlashAlg64 {
  explicit TracedAlg(int* destroyed)
      : FlashAlg64(DeviceParmsGet(), DevicePinsGet(), DeviceSectorsGet(), AlgorithmTypes::ALGO_TYPE_STDNAND,
                   PROG_API_FLASH),
        m_destroyed(destroyed) {}
  // Counts in the caller's variable, which outlives the object, so a test can tell that the most
  // derived destructor ran although it was called through a base view.
  ~TracedAlg() override { ++*m_destroyed; }
  int* m_destroyed;
};

TEST_F(AlgorithmTest, HostCallsReachTheirOperationsThroughTheTables) {
  AlgImagePaging* pg = alg_.PagingView();
  ImagePageInfo info{};
  // Slot 2 is Program (FlashAlg64's default names its line), slot 6 IsSupported.
  auto program = TableEntry<int (*)(AlgImagePaging*, ImagePageInfo*)>(pg, 2);
  host_.ClearRecords();
  EXPECT_FALSE(host_.Call([&] { program(pg, &info); }));
  ASSERT_NE(host_.LastError(), nullptr);
  EXPECT_EQ(host_.LastError()->line, 60);
  auto verify = TableEntry<int (*)(AlgImagePaging*, ImagePageInfo*)>(pg, 3);
  host_.ClearRecords();
  EXPECT_FALSE(host_.Call([&] { verify(pg, &info); }));
  EXPECT_EQ(host_.LastError()->line, 74);
  auto isSupported = TableEntry<bool (*)(AlgImagePaging*, int, void**)>(pg, 6);
  // Non-null beforehand, so the null below shows the pointer argument got through the table call.
  void* out = &out;
  EXPECT_TRUE(isSupported(pg, AlgorithmTypes::ALG_QUERY_BASIC, &out));
  EXPECT_EQ(out, nullptr);

  // Slot 1 destroys the whole object, here without releasing its memory.
  int destroyed = 0;
  // Raw aligned storage lets the test run a destructor without any heap release, and lets a second
  // object be built in the same place afterwards.
  alignas(TracedAlg) unsigned char mem[sizeof(TracedAlg)];
  auto* obj = new (mem) TracedAlg(&destroyed);
  AlgImagePaging* view = obj->PagingView();
  TableEntry<void (*)(AlgImagePaging*, int)>(view, 1)(view, 0);
  EXPECT_EQ(destroyed, 1);
  // With bit 0 it releases the object to the heap.
  auto* heapObj = new TracedAlg(&destroyed);
  view = heapObj->PagingView();
  // The flag fits only an object made with new; given for the one in mem it would hand stack
  // memory to the heap.
  TableEntry<void (*)(AlgImagePaging*, int)>(view, 1)(view, AlgImagePaging::kReleaseToHeap);
  EXPECT_EQ(destroyed, 2);
  // The 64-bit view's slot 3 is its destructor.
  auto* third = new (mem) TracedAlg(&destroyed);
  // The conversion moves the pointer to the Alg64 part, whose first word is that view's own table.
  // Calling slot 3 there still has to destroy the whole TracedAlg, so the count goes to 3.
  Alg64* v64 = third;
  TableEntry<void (*)(Alg64*)>(v64, 3)(v64);
  EXPECT_EQ(destroyed, 3);
}

}  // namespace
