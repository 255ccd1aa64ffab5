-- Records a few seconds of the dummy backend's generated signal, then
-- plays the recording into two busses, one with Tesvaro's VST 2 library and
-- one with its VST3 bundle, and records both busses at once on two tracks
-- (VST2, VST3). Both plug-ins are switched off and on together first,
-- which resets them in the same process cycle; from there on they see the
-- same samples in the same cycles, so the two recordings must be equal
-- sample for sample.
local NoGroup = PBD.GroupControlDisposition.NoGroup
local UI = ARDOUR.TransportRequestSource.TRS_UI
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:stop(false)
AudioEngine:set_device_name("Demolition") -- a signal that changes: onsets to freeze
AudioEngine:start(false)
local s = create_session(os.getenv("TESVARO_SESSION"), "tesvaro-formats", 44100)
assert(s, "no session")

local function new_track(name)
  return s:new_audio_track(2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
                           ARDOUR.TrackMode.Normal, true):front()
end
local function record(tracks, microseconds)
  for _, t in ipairs(tracks) do t:rec_enable_control():set_value(1, NoGroup) end
  s:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, UI)
  ARDOUR.LuaAPI.usleep(1000000) -- the butler refills the tracks after the locate
  s:maybe_enable_record(false)
  s:request_roll(UI)
  ARDOUR.LuaAPI.usleep(microseconds)
  s:request_stop(false, false, UI)
  ARDOUR.LuaAPI.usleep(1000000)
  for _, t in ipairs(tracks) do t:rec_enable_control():set_value(0, NoGroup) end
  s:disable_record(false, false)
end

local input = new_track("In")
input:input():audio(0):connect("system:capture_1")
input:input():audio(1):connect("system:capture_2")
record({ input }, 4000000)
input:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorDisk, NoGroup)
print("recorded regions", input:playlist():region_list():size())

input:output():disconnect_all(nil)
local plugins = {}
local recorders = {}
for _, kind in ipairs({ "LXVST", "VST3" }) do
  local bus = s:new_audio_route(2, 2, nil, 1, kind .. " bus", ARDOUR.PresentationInfo.Flag.AudioBus,
                                ARDOUR.PresentationInfo.max_order):front()
  local recorder = new_track(kind == "LXVST" and "VST2" or "VST3")
  recorder:input():disconnect_all(nil)
  for c = 0, 1 do
    input:output():audio(c):connect(bus:input():audio(c):name())
    recorder:input():audio(c):connect(bus:output():audio(c):name())
  end
  local plugin = ARDOUR.LuaAPI.new_plugin(s, "Tesvaro", ARDOUR.PluginType[kind], "")
  assert(not plugin:isnil(), "Ardour could not create the " .. kind .. " plug-in")
  bus:add_processor_by_index(plugin, 0, nil, true)
  print("plugin", kind, plugin:to_insert():plugin(0):name())
  table.insert(plugins, plugin)
  table.insert(recorders, recorder)
end

for _, p in ipairs(plugins) do p:deactivate() end
ARDOUR.LuaAPI.usleep(200000)
-- Right after a process cycle, so that both start in the same next one.
ARDOUR.LuaAPI.wait_for_process_callback(1, 1000)
for _, p in ipairs(plugins) do p:activate() end
record(recorders, 5000000)
s:save_state("", false, false, false, false, false)
print("recorded", s:path())
close_session()
