#pragma once
// List parameters: integers, floats, vectors, strings and plug-in links.
// getCount answers the element count; the typed reads take element `index`,
// which must lie below the count (callers ask getCount first); list views
// borrow the parameter's storage and stay valid while it is unchanged.
// Setting an element inside [0, count) replaces it, any other index appends.

#include "kutils/strings/charstring.h"
#include "kutils/params/def_params.h"
#include "kutils/storage/table.h"

namespace KUtils {

// Lists hold no lists of lists: entering an element never succeeds, and while
// an entry is open the list reads as a single value (count -1).
class DefListParamBase : public DefParamBase {
 public:
  using DefParamBase::DefParamBase;

  int getCount(double) override { return nesting_ > 0 ? -1 : elementCount(); }
  int openNestedListAt(int) override {
    ++nesting_;
    return 0;
  }
  void closeNestedList() override { --nesting_; }

 protected:
  virtual int elementCount() const = 0;

  int nesting_ = 0;
};

// Grows the table to hold at least `n` (exactly n when it must grow) and sets
// its count to `count`.
template <class T, int Step>
void setTableCapacity(Table<T, Step>& table, int32_t n, int32_t count) {
  if (n > table.capacity()) table.setCount(n, true);
  table.setCount(count);
}

template <class T>
class DefListParamBaseTyped : public DefListParamBase {
 public:
  using DefListParamBase::DefListParamBase;

  SharedArray<T> view() { return SharedArray<T>::borrow(values_.data(), values_.count()); }
  void setAt(const T& value, int index) {
    if (index >= 0 && index < values_.count()) {
      values_[index] = value;
    } else {
      values_.append(value);
    }
  }
  void setAll(const SharedArray<T>& list) {
    values_.setCount(list.count());
    for (int32_t i = 0; i < list.count(); ++i) values_[i] = list[i];
  }
  // Existing elements kept; added ones must be given values before reads.
  void setCountExact(int n) { setTableCapacity(values_, n, n); }
  void reserveExact(int n) { setTableCapacity(values_, n, 0); }

 protected:
  int elementCount() const override { return values_.count(); }
  // A clone's copy: capacity equal to the count, nesting kept.
  template <class List>
  List* copyInto(List* copy) const {
    copy->values_.setCount(values_.count(), true);
    for (int32_t i = 0; i < values_.count(); ++i) copy->values_[i] = values_[i];
    copy->nesting_ = nesting_;
    return copy;
  }

  Table<T, 100> values_;
};

class DefIntListParam : public DefSettableParam<DefListParamBaseTyped<int>> {
 public:
  DefIntListParam(const char* name, int copyName) : DefSettableParam(name, copyName) {}

  int getInt(int index, double) override { return values_[index]; }
  float getFloat(int index, double) override { return static_cast<float>(values_[index]); }
  double getDouble(int index, double) override { return values_[index]; }
  int getBool(int index, double) override { return values_[index] != 0; }
  SharedArray<int> getIntList(double) override { return view(); }
  int getType(int, double) override { return kParamInt; }

  void setInt(int value, int index, double) override { setAt(value, index); }
  void setBool(int value, int index, double) override { setAt(value, index); }
  void setFloat(float value, int index, double) override { setAt(truncToInt(value), index); }
  void setDouble(double value, int index, double) override { setAt(truncToInt(value), index); }
  void setIntList(const SharedArray<int>& list, double) override { setAll(list); }
  void setCount(int count) override { setCountExact(count); }
  void reserve(int count) override { reserveExact(count); }
  KeloPluginParameter* clone() override { return copyInto(new DefIntListParam(name_, copyName_)); }
};

class DefFloatListParam : public DefSettableParam<DefListParamBaseTyped<float>> {
 public:
  DefFloatListParam(const char* name, int copyName) : DefSettableParam(name, copyName) {}

  int getInt(int index, double) override { return truncToInt(values_[index]); }
  float getFloat(int index, double) override { return values_[index]; }
  double getDouble(int index, double) override { return values_[index]; }
  int getBool(int index, double) override { return !(values_[index] < 1e-12f && values_[index] > -1e-12f); }
  SharedArray<float> getFloatList(double) override { return view(); }
  int getType(int, double) override { return kParamFloat; }

  void setFloat(float value, int index, double) override { setAt(value, index); }
  void setInt(int value, int index, double) override { setAt(static_cast<float>(value), index); }
  void setBool(int value, int index, double) override { setAt(static_cast<float>(value), index); }
  void setDouble(double value, int index, double) override { setAt(static_cast<float>(value), index); }
  void setFloatList(const SharedArray<float>& list, double) override { setAll(list); }
  void setCount(int count) override { setCountExact(count); }
  void reserve(int count) override { reserveExact(count); }
  KeloPluginParameter* clone() override { return copyInto(new DefFloatListParam(name_, copyName_)); }
};

class DefVectorListParam : public DefSettableParam<DefListParamBaseTyped<Vector>> {
 public:
  DefVectorListParam(const char* name, int copyName) : DefSettableParam(name, copyName) {}

  Vector getVector(int index, double) override { return values_[index]; }
  SharedArray<Vector> getVectorList(double) override { return view(); }
  int getType(int, double) override { return kParamVector; }

  void setVector(const Vector& value, int index, double) override { setAt(value, index); }
  void setVectorList(const SharedArray<Vector>& list, double) override { setAll(list); }
  void setCount(int count) override { setCountExact(count); }
  void reserve(int count) override { reserveExact(count); }
  KeloPluginParameter* clone() override { return copyInto(new DefVectorListParam(name_, copyName_)); }
};

// Links to plug-ins with borrowed output names, in two parallel tables.
// Never a texture: it answers only the settable and cloneable ids of its own.
class DefPluginListParam : public DefSettableParam<DefListParamBase> {
 public:
  // The name is always copied.
  explicit DefPluginListParam(const char* name) : DefSettableParam(name, 1) {}

  PluginInterface* getInterface(uint64_t id) const override;
  // Null for an index outside the list; the output name is filled only for an
  // index inside the output-name table.
  PluginBase* getObject(int index, double time, const char** outputName) override;
  int getType(int, double) override { return kParamPlugin; }

  using KeloSettableParamInterface::setObject;
  void setObject(PluginBase* plugin, const char* outputName, int index, double time) override;
  // n null links.
  void setCount(int count) override;
  void reserve(int count) override;
  KeloPluginParameter* clone() override;

 protected:
  int elementCount() const override { return plugins_.count(); }

 private:
  Table<PluginBase*, 100> plugins_;
  Table<const char*, 100> outputs_;
};

class DefStringListParam : public DefSettableParam<DefListParamBase> {
 public:
  DefStringListParam(const char* name, int copyName) : DefSettableParam(name, copyName) {}

  const char* getString(int index, double) override { return strings_[index].ptr(); }
  SharedArray<CharString> getStringList(double) override {
    return SharedArray<CharString>::borrow(strings_.data(), strings_.count());
  }
  int getType(int, double) override { return kParamString; }
  int getFlags() override { return flags_; }

  // Inside the list: replaces the entry (null clears it); elsewhere appends a
  // copy (null appends an empty entry).
  void setString(const char* text, int index, double) override;
  void setStringList(const SharedArray<CharString>& list, double) override;
  void setCount(int count) override;
  void reserve(int count) override;
  KeloPluginParameter* clone() override;

 protected:
  int elementCount() const override { return strings_.count(); }

 private:
  // Entries past the count keep no text once they are out of use.
  void clearFrom(int32_t first);

  Table<CharString, 100> strings_;
  int flags_ = 0;
};

}  // namespace KUtils
