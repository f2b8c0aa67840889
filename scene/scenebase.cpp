/*
 * Base-class defaults: the constructor stores the kind its derived scene passes, and compatibility
 * is neutral toward any scene.
 */
#include "scene/scenebase.h"

CSceneBase::CSceneBase(int kind) : m_Kind(kind) {}

CSceneBase::~CSceneBase() = default;

// The other scene is never looked at, so a null one also gets 1.
int CSceneBase::GetCompatibility(CSceneBase*)
{
    return 1;
}
