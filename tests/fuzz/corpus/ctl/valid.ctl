[controller settings]
name=Fuzz Stick
axis=+z-r+u
deadzone=0.15
sensmodx=1.25
sensmody=0.8
sensmodz=2
