[controller settings]
sensmodx=1.5
name=Fuzz Stick
axis=+Z+V-x
deadzone=0.3
sensmodr=0.5,sensmodu=3;sensmodv=0.1
