/* Resource identifiers of tovrel.exe, shared by tovrel.rc and the code. */
#pragma once

#define IDI_TOVREL 128

/* Bitmaps of the starter window (made by tools/artwork/make_window_art.py). */
#define IDB_BACKGROUND 201
#define IDB_MINIMIZE_HOT 205
#define IDB_MINIMIZE 206

/* Texts. The Russian text of an ID is at the ID plus TEXT_RUSSIAN_OFFSET.
   202 and 203, the update procedure's steps, are in update/step_texts.h. */
#define IDS_PRODUCT_NAME 128
#define IDS_DOWNLOADING_VERSION 201
#define IDS_SPEED_UNIT 205
#define IDS_ERROR_SELF_RESTART 301
#define IDS_ERROR_NO_WRITE_ACCESS 302
#define IDS_ERROR_UNKNOWN 303
#define IDS_ERROR_LAUNCH_MAIN 305
#define IDS_ERROR_BAD_UPDATE_DATA 306
#define IDS_ERROR_CORRUPT_UPDATE_FILES 307
#define TEXT_RUSSIAN_OFFSET 1000
