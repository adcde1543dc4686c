#pragma once
// Control interface of the camera library stand-in (libcamsim.so). It is not
// part of the camera library's interface; tests resolve it with dlsym.
//
// Settings (camsim_set keys; also "key=value;key=value" in BREVIX_CAMSIM_OPTIONS):
//   cameras N            cameras found (0: open fails with "not found")
//   sensor WxH           full sensor size (default 1280x1024)
//   fps N                frames a second after acquisition start (0: only camsim_trigger)
//   device 0|1           draw the device
//   device_size N        body size in pixels (default 100)
//   head "x y z"         head position in axis steps (in-process scene; wins over the file)
//   scene_file PATH      file holding one line "x y z" (BREVIX_CAMSIM_SCENE)
//   target "x y"         head position at which the device sits in the centre (BREVIX_CAMSIM_TARGET)
//   scale S              pixels per axis step (BREVIX_CAMSIM_SCALE, default 1)
//   seed N               noise seed
//   fail.NAME S          status S from every call of entry NAME ("" or 0 clears)
//   fail.NAME.0xFEATURE S  the same for one feature of GXGetInt/GXSetInt/GXGetEnum/GXSendCommand
//   delay.NAME MS        each call of NAME sleeps first
//   frame_status S       status written into every frame record
//   frame_size WxH       size written into the frame records instead of the area of interest
//   frame_null 0|1       null pixel address in the frame records
//   base_info_unterminated 0|1  text fields of the base-info record without terminator
// camsim_get keys: "calls" (one line per call with its arguments and status),
//   "violations" (what the program passed wrongly), "state", "delivered", "count.NAME".

extern "C" {
int camsim_set(const char* key, const char* value);
int camsim_get(const char* key, char* buf, int len);
// Asks for `frames` frames on the frame thread and waits (bounded) until they
// were delivered to the callback; returns how many were.
int camsim_trigger(int frames, int timeout_ms);
// Copies the last delivered frame's pixels; returns its byte count.
int camsim_frame(unsigned char* buf, int len, int* width, int* height);
// Back to the settings of the environment; stops acquisition; forgets the log.
void camsim_reset();
}
