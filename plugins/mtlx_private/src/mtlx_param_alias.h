#pragma once
// A parameter that reads another parameter object under its own name: a
// helper input that follows a node input, so later changes of the node's
// value reach the helper without a rebuild. The alias owns neither its name
// (text of the library) nor its target (a parameter of the node's list).

#include <kelo/parameter.h>

namespace KUtils {

class MtlxParamAlias final : public KeloPluginParameter {
 public:
  MtlxParamAlias(const char* name, KeloPluginParameter* target) : name_(name), target_(target) {}

  const char* getName() override { return name_; }
  int getCount(double time) override { return target_->getCount(time); }
  int openNestedListAt(int index) override { return target_->openNestedListAt(index); }
  void closeNestedList() override { target_->closeNestedList(); }
  int getInt(int index, double time) override { return target_->getInt(index, time); }
  float getFloat(int index, double time) override { return target_->getFloat(index, time); }
  double getDouble(int index, double time) override { return target_->getDouble(index, time); }
  int getBool(int index, double time) override { return target_->getBool(index, time); }
  Vector getVector(int index, double time) override { return target_->getVector(index, time); }
  Color getColor(int index, double time) override { return target_->getColor(index, time); }
  AColor getAColor(int index, double time) override { return target_->getAColor(index, time); }
  Matrix getMatrix(int index, double time) override { return target_->getMatrix(index, time); }
  DoubleTransform getTransform(int index, double time) override { return target_->getTransform(index, time); }
  const char* getString(int index, double time) override { return target_->getString(index, time); }
  PluginBase* getObject(int index, double time, const char** outputName) override {
    return target_->getObject(index, time, outputName);
  }
  SharedArray<int> getIntList(double time) override { return target_->getIntList(time); }
  SharedArray<float> getFloatList(double time) override { return target_->getFloatList(time); }
  SharedArray<Vector> getVectorList(double time) override { return target_->getVectorList(time); }
  SharedArray<Color> getColorList(double time) override { return target_->getColorList(time); }
  SharedArray<double> getDoubleList(double time) override { return target_->getDoubleList(time); }
  SharedArray<DoubleTransform> getTransformList(double time) override { return target_->getTransformList(time); }
  SharedArray<CharString> getStringList(double time) override { return target_->getStringList(time); }
  int getType(int index, double time) override { return target_->getType(index, time); }
  int getFlags() override { return target_->getFlags(); }

 private:
  const char* name_;
  KeloPluginParameter* target_;
};

}  // namespace KUtils
