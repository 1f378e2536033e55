[controller settings]
name=Fuzz Stick
axis=+z
deadzone=nan
sensmodx=inf
sensmody=-1e300
sensmodz=1e-45
deadzone=9
