-- Loads Tesvaro into an Ardour session on the dummy backend, feeds the
-- backend's generated sine through it and prints the track's output meter.
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:stop(false)
AudioEngine:set_device_name("Sine Wave")
AudioEngine:start(false)
local s = create_session(os.getenv("TESVARO_SESSION"), "tesvaro-check", 44100)
assert(s, "no session")
-- Listing the plug-ins loads Ardour's index, which new_plugin looks in.
for info in ARDOUR.LuaAPI.list_plugins():iter() do
  if info.name == "Tesvaro" then print("listed", info.name, info.unique_id) end
end
local tl = s:new_audio_track(2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order,
                             ARDOUR.TrackMode.Normal, true)
local track = tl:front()
local plugin = ARDOUR.LuaAPI.new_plugin(s, "Tesvaro", ARDOUR.PluginType.LXVST, "")
assert(not plugin:isnil(), "Ardour could not create the plug-in")
track:add_processor_by_index(plugin, 0, nil, true)
local p = plugin:to_insert():plugin(0)
print("plugin", p:name(), "parameters", p:parameter_count())
-- What Ardour's generic controls draw as switches rather than sliders.
for i = 0, p:parameter_count() - 1 do
  local _, refs = p:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
  if refs[2].toggled then print("toggle", i) end
end
track:input():audio(0):connect("system:capture_1")
track:input():audio(1):connect("system:capture_2")
track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput,
                                     PBD.GroupControlDisposition.NoGroup)
for i = 1, 3 do
  ARDOUR.LuaAPI.usleep(1000000)
  local m = track:peak_meter()
  print("meter", m:meter_level(0, ARDOUR.MeterType.MeterPeak),
        m:meter_level(1, ARDOUR.MeterType.MeterPeak))
end
close_session()
