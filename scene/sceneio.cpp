// Scene files: ".zqc" zip archives (scene.xml, scene.jpg, preview.jpg) and ".zqs"
// plain XML documents.
#include "scene/scene.h"

bool CScene::Load(const QString&, bool)
{
    return false;
}

bool CScene::Save(const QString&, bool)
{
    return false;
}

void CScene::Serialize(QXmlStreamWriter*, bool) {}

bool CScene::Deserialize(QXmlStreamReader*, bool)
{
    return false;
}

QString CScene::UpgradeDocument(const QString& text)
{
    return text;
}

QString CScene::GetLicenseText(const QString&)
{
    return QString();
}
