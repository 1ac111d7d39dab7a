#pragma once
// The Abc layer of our Alembic reader.
#include "Alembic/Abc/Base.h"
#include "Alembic/Abc/Foundation.h"
#include "Alembic/Abc/IArchive.h"
#include "Alembic/Abc/ICompoundProperty.h"
#include "Alembic/Abc/IObject.h"
#include "Alembic/Abc/ISampleSelector.h"
#include "Alembic/Abc/ISimpleProperty.h"
#include "Alembic/Abc/ITypedProperty.h"
#include "Alembic/Abc/TimeSampling.h"
#include "Alembic/Abc/TypedPropertyTraits.h"
