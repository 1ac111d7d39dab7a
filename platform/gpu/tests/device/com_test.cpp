/*
 * Checks the COM base code with a small object that has two separate interface branches, and with
 * a real blob. The tests cover QueryInterface, object identity, what an empty ComPtr does and how
 * references are counted. Counts are read from the return values of AddRef and Release, so each
 * expected number depends on the pointers alive at that line.
 */
#include "gpu/com.h"

#include <gtest/gtest.h>

#include "com_object.h"
#include "gpu/d3d12.h"

namespace {

class IFirst : public IUnknown {
 public:
  static constexpr IID iid = pellornIid(0xF001);
  using Base = IUnknown;
  virtual int first() = 0;
};

// Both lists this interface and not IFirst, so a successful query for IFirst shows that the
// parents of a listed interface are answered too.
class IFirstMore : public IFirst {
 public:
  static constexpr IID iid = pellornIid(0xF002);
  using Base = IFirst;
};

class ISecond : public IUnknown {
 public:
  static constexpr IID iid = pellornIid(0xF003);
  using Base = IUnknown;
  virtual int second() = 0;
};

class Both final : public gpu::ComObject<IFirstMore, ISecond> {
 public:
  explicit Both(bool* destroyed) : destroyed_(destroyed) {}
  ~Both() override { *destroyed_ = true; }
  int first() override { return 1; }
  int second() override { return 2; }

 private:
  // Not owned. The destructor writes through it, so the flag must outlive the object.
  bool* destroyed_;
};

TEST(Com, QueryInterfaceFindsEveryInterfaceAndKeepsOneIdentity) {
  bool destroyed = false;
  auto* object = new Both(&destroyed);
  // Takes over the reference the new object starts with. Adding another would keep the object
  // alive after the last reset below.
  ComPtr<IFirstMore> more = ComPtr<IFirstMore>::attach(object);

  ComPtr<ISecond> second;
  ASSERT_EQ(more->QueryInterface(IID_PPV_ARGS(second.put())), S_OK);
  EXPECT_EQ(second->second(), 2);
  ComPtr<IFirst> first = second.as<IFirst>();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first(), 1);

  IUnknown* fromFirst = nullptr;
  IUnknown* fromSecond = nullptr;
  ASSERT_EQ(first->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&fromFirst)), S_OK);
  ASSERT_EQ(second->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&fromSecond)), S_OK);
  // The two queries started from different base classes of the object, and COM requires the same
  // IUnknown address from both.
  EXPECT_EQ(fromFirst, fromSecond);
  // Each successful query added a reference to a raw pointer, which has to be given back by hand.
  fromFirst->Release();
  fromSecond->Release();
  EXPECT_TRUE(isSameComIdentity(first.get(), second.get()));
  EXPECT_FALSE(isSameComIdentity(first.get(), nullptr));
  EXPECT_TRUE(isSameComIdentity(nullptr, nullptr));

  ComPtr<ID3D12Device> unrelated;
  EXPECT_EQ(more->QueryInterface(IID_PPV_ARGS(unrelated.put())), E_NOINTERFACE);
  EXPECT_FALSE(unrelated);
  EXPECT_EQ(more->QueryInterface(IFirst::iid, nullptr), E_POINTER);

  more.reset();
  first.reset();
  // The pointer to the other branch still holds the object.
  EXPECT_FALSE(destroyed);
  second.reset();
  EXPECT_TRUE(destroyed);
}

TEST(Com, EmptyPointerRaisesEPointer) {
  ComPtr<ID3DBlob> empty;
  try {
    empty->GetBufferSize();
    FAIL() << "no exception";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
    // An HRESULT is signed, so it is cast before it is compared with the unsigned code.
    EXPECT_EQ(static_cast<std::uint32_t>(e.Error()), 0x80004003u);
  }
  EXPECT_THROW(empty.as<IUnknown>(), ComError);
}

TEST(Com, SmartPointerCountsReferences) {
  ComPtr<ID3DBlob> blob;
  ASSERT_EQ(D3DCreateBlob(16, blob.put()), S_OK);
  EXPECT_EQ(blob->GetBufferSize(), 16u);
  const auto* bytes = static_cast<const unsigned char*>(blob->GetBufferPointer());
  EXPECT_EQ(bytes[0] + bytes[15], 0);
  {
    ComPtr<ID3DBlob> copy = blob;
    EXPECT_EQ(copy.get(), blob.get());
    // The two smart pointers hold one reference each, and this call makes three.
    EXPECT_EQ(copy->AddRef(), 3u);
    copy->Release();
  }
  ComPtr<IUnknown> unknown = blob;  // converts up the interface chain
  // The copy is gone and the IUnknown pointer has taken its place, so the count reaches three
  // again.
  EXPECT_EQ(blob->AddRef(), 3u);
  blob->Release();
  ID3DBlob* raw = blob.detach();
  EXPECT_FALSE(blob);
  // detach gave up the pointer without releasing it, so this call drops the blob's own reference
  // and leaves the one held as IUnknown.
  EXPECT_EQ(raw->Release(), 1u);
}

}  // namespace
