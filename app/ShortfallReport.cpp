#include "app/ShortfallReport.h"

#include "app/Shortfalls.h"

void WriteShortfalls(JsonWriter& json) {
    if (!RunFellShort()) return;
    json.Key("shortfalls");
    json.BeginObject();
    json.Member("unreadEntries", UnreadEntryCount());
    json.Key("unread");
    json.BeginArray();
    for (const std::string& path : UnreadEntries()) json.String(path);
    json.EndArray();
    json.Key("unsavedHives");
    json.BeginArray();
    for (const UnsavedHive& hive : UnsavedHives()) {
        json.BeginObject();
        json.Member("key", hive.Key);
        json.Member("entries", hive.Entries);
        json.Member("error", static_cast<long long>(hive.Error));
        json.EndObject();
    }
    json.EndArray();
    json.Key("unloadedUsers");
    json.BeginArray();
    for (const UnreachedUser& user : UnreachedUsers()) {
        json.BeginObject();
        json.Member("sid", user.Sid);
        json.Member("hiveFile", user.HiveFile);
        json.Member("error", static_cast<long long>(user.Error));
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}
