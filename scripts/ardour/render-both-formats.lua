-- Records a few seconds of the dummy backend's generated signal, then
-- plays the recording into two busses, one with Tesvaro's VST 2 library and
-- one with its VST3 bundle, and exports each bus alone as 32-bit float WAV
-- (TESVARO_EXPORTS/vst2, TESVARO_EXPORTS/vst3). Before each export both
-- plug-ins are switched off and on, which resets them, so that each export
-- starts from the state of a new instance.
local NoGroup = PBD.GroupControlDisposition.NoGroup
local UI = ARDOUR.TransportRequestSource.TRS_UI
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:stop(false)
AudioEngine:set_device_name("Demolition") -- a signal that changes: onsets to freeze
AudioEngine:start(false)
local s = create_session(os.getenv("TESVARO_SESSION"), "tesvaro-formats", 44100)
assert(s, "no session")

local tl = s:new_audio_track(2, 2, nil, 1, "In", ARDOUR.PresentationInfo.max_order,
                             ARDOUR.TrackMode.Normal, true)
local track = tl:front()
track:input():audio(0):connect("system:capture_1")
track:input():audio(1):connect("system:capture_2")
track:rec_enable_control():set_value(1, NoGroup)
s:maybe_enable_record(false)
s:request_roll(UI)
ARDOUR.LuaAPI.usleep(4000000)
s:request_stop(false, false, UI)
ARDOUR.LuaAPI.usleep(1000000)
track:rec_enable_control():set_value(0, NoGroup)
s:disable_record(false, false)
track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorDisk, NoGroup)
print("recorded regions", track:playlist():region_list():size())

track:output():disconnect_all(nil)
local busses = {}
local plugins = {}
for _, kind in ipairs({ "LXVST", "VST3" }) do
  local bus = s:new_audio_route(2, 2, nil, 1, kind, ARDOUR.PresentationInfo.Flag.AudioBus,
                                ARDOUR.PresentationInfo.max_order):front()
  for c = 0, 1 do
    track:output():audio(c):connect(bus:input():audio(c):name())
  end
  local plugin = ARDOUR.LuaAPI.new_plugin(s, "Tesvaro", ARDOUR.PluginType[kind], "")
  assert(not plugin:isnil(), "Ardour could not create the " .. kind .. " plug-in")
  bus:add_processor_by_index(plugin, 0, nil, true)
  print("plugin", kind, plugin:to_insert():plugin(0):name())
  busses[kind] = bus
  table.insert(plugins, plugin)
end

local function export(name, kind)
  for other, bus in pairs(busses) do
    bus:mute_control():set_value(other == kind and 0 or 1, NoGroup)
  end
  for _, p in ipairs(plugins) do p:deactivate() end
  ARDOUR.LuaAPI.usleep(200000)
  -- Right after a process cycle, so that both start in the same next one.
  ARDOUR.LuaAPI.wait_for_process_callback(1, 1000)
  for _, p in ipairs(plugins) do p:activate() end
  -- Locate and wait, so that the butler refills the track before exporting.
  s:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, UI)
  ARDOUR.LuaAPI.usleep(1000000)
  local e = s:simple_export()
  assert(e:set_preset(os.getenv("TESVARO_PRESET_ID")), "no export preset")
  local folder = os.getenv("TESVARO_EXPORTS") .. "/" .. name
  os.execute("mkdir -p '" .. folder .. "'")
  e:set_folder(folder)
  print("export", name, e:run_export())
end
export("vst2", "LXVST")
export("vst3", "VST3")
close_session()
