/* The steps the update procedure shows (UpdateHost::SetStep): IDs of texts in
   its host's string table. Plain definitions, so that the starter's resource
   script (res/tovrel.rc) takes them from here too. */
#pragma once

#define IDS_SELF_UPDATING 202
#define IDS_INSTALLING_VERSION 203
