/*
 * Checks two COM helpers: isSameCOMObject, which compares objects through their IUnknown identity,
 * and blobToString, which turns a blob into text and uses up the caller's reference. Real blobs
 * come from blobWith, and a stub that refuses every query supplies the failure path. Errors are
 * expected as ComError exceptions carrying the original code.
 */
#include "kldx/d3d/com/com_helpers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

ID3DBlob* blobWith(const char* bytes, size_t size) {
  ID3DBlob* blob = nullptr;
  EXPECT_EQ(D3DCreateBlob(size, &blob), S_OK);
  // Copies exactly `size` bytes and adds no terminator; the caller owns the returned blob's single
  // reference.
  std::memcpy(blob->GetBufferPointer(), bytes, size);
  return blob;
}

// An object that refuses every interface query with a chosen code.
class Refusing final : public IUnknown {
 public:
  explicit Refusing(HRESULT code) : code_(code) {}
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return code_;
  }
  // The object lives on the stack, so counting is a constant and Release never deletes.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

 private:
  HRESULT code_;
};

TEST(ComHelpers, SameObjectIsToldByIdentity) {
  const ComPtr<ID3DBlob> first = ComPtr<ID3DBlob>::attach(blobWith("a", 1));
  const ComPtr<ID3DBlob> second = ComPtr<ID3DBlob>::attach(blobWith("a", 1));
  IUnknown* identity = nullptr;
  ASSERT_EQ(first->QueryInterface(&identity), S_OK);
  EXPECT_TRUE(kldx::isSameCOMObject(first.get(), identity));
  EXPECT_TRUE(kldx::isSameCOMObject(first.get(), first.get()));
  // Equal contents do not make two blobs the same object.
  EXPECT_FALSE(kldx::isSameCOMObject(first.get(), second.get()));
  EXPECT_FALSE(kldx::isSameCOMObject(first.get(), nullptr));
  EXPECT_TRUE(kldx::isSameCOMObject(nullptr, nullptr));
  // QueryInterface handed out a counted reference that no ComPtr owns.
  identity->Release();
}

TEST(ComHelpers, FailingIdentityQueryRaisesItsCode) {
  Refusing refusing(static_cast<HRESULT>(0x887A0005));
  const ComPtr<ID3DBlob> blob = ComPtr<ID3DBlob>::attach(blobWith("a", 1));
  try {
    kldx::isSameCOMObject(blob.get(), &refusing);
    FAIL() << "no COM error";
  } catch (const ComError& error) {
    EXPECT_EQ(error.Error(), static_cast<HRESULT>(0x887A0005));
  }
}

TEST(ComHelpers, BlobTextEndsAtItsFirstNulAndTheReferenceIsReleased) {
  // 16 characters, the NUL and "junk" make 21 bytes.
  ID3DBlob* blob = blobWith("range 3 overlaps\0junk", 21);
  blob->AddRef();
  EXPECT_STREQ(kldx::blobToString(blob).ptr(), "range 3 overlaps");
  // Only the reference taken here is left.
  EXPECT_EQ(blob->Release(), 0u);

  ID3DBlob* unterminated = blobWith("abc", 3);
  const KUtils::CharString text = kldx::blobToString(unterminated);
  // Without a NUL the blob's size bounds the text.
  EXPECT_EQ(text.length(), 3);
  EXPECT_STREQ(text.ptr(), "abc");
}

TEST(ComHelpers, NullBlobRaisesEPointer) {
  try {
    kldx::blobToString(nullptr);
    FAIL() << "no COM error";
  } catch (const ComError& error) {
    EXPECT_EQ(error.Error(), E_POINTER);
  }
}

}  // namespace
