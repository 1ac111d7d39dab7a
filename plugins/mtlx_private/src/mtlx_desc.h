#pragma once
// The descriptor every MaterialX node type shares: it answers the type's
// name, id, meta string and interface list from its table row and holds the
// type's parameter-list description by value. Its instances are the nodes of
// the type's family (mtlx_node_types.h).

#include <kelo/parameter_list.h>

#include "mtlx_param_default.h"
#include "mtlx_tables.h"

namespace mtlx_private {

class MtlxNodeDesc final : public KUtils::KeloPluginDesc {
 public:
  // Declares the type's parameters in row order; the description is
  // published only once every declaration succeeded. A failing declaration
  // propagates after the description has been destroyed.
  MtlxNodeDesc(const MtlxDescRow& row, const MtlxParamDefault* paramDefaults);

  uint64_t getPluginID() const override { return row_.typeId; }
  Plugin* newPlugin(void* argument) override;
  bool supportsInterface(uint64_t interfaceId) const override;
  const char* getName() const override { return row_.name; }
  const char* getMetaInfo() const override { return row_.meta; }
  const char* getAliases() const override { return nullptr; }

  // The fixed values of the node's helper plug-in: a table closed by its end
  // record, or null for none.
  const MtlxParamDefault* paramDefaults() const { return paramDefaults_; }

 private:
  const MtlxDescRow& row_;
  const MtlxParamDefault* paramDefaults_;
  KUtils::KeloParameterListDesc params_;
};

// Issues the declaring operation of one row.
void declareRow(KUtils::KeloParameterListDesc& params, const MtlxParamRow& row);

}  // namespace mtlx_private
