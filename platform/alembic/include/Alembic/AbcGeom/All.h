#pragma once
// The AbcGeom layer of our Alembic reader.
#include "Alembic/AbcGeom/Foundation.h"
#include "Alembic/AbcGeom/ICurvesPointsCamera.h"
#include "Alembic/AbcGeom/IMesh.h"
#include "Alembic/AbcGeom/IXform.h"
