"""Lists the cameras on every bus and the bus tree, and reports cameras that arrive or leave.
Plugs two simulated cameras (one GigE) so that it runs anywhere."""

import threading

import orlex
from orlex import sim


def print_tree(node, depth=0):
    print("  " * depth + f"{node.GetNodeType().name} ({node.GetInterfaceType().name}), "
          f"{node.GetNumPorts()} ports")
    for i in range(node.GetNumChildren()):
        print_tree(node.GetChild(i), depth + 1)


def main():
    sim.PlugCamera(sim.CameraSpec(modelName="Orlex Sim VGA", width=640, height=480))
    sim.PlugCamera(sim.CameraSpec(interfaceType=orlex.InterfaceType.GigE,
                                  ipAddress=(192, 0, 2, 20)))
    bus = orlex.ManagedBusManager()
    for index in range(bus.GetNumOfCameras()):
        camera = orlex.ManagedCamera()
        camera.Connect(bus.GetCameraFromIndex(index))
        info = camera.GetCameraInfo()
        print(f"{index}: {info.vendorName} {info.modelName}, serial {info.serialNumber}, "
              f"{info.interfaceType.name}")
        camera.Disconnect()
    print_tree(bus.GetTopology())

    arrived = threading.Event()

    def on_arrival(parameter, serial_number):
        print(f"arrived: camera {serial_number} ({parameter})")
        arrived.set()

    handle = bus.RegisterCallback(on_arrival, orlex.ManagedCallbackType.Arrival, "bus events")
    sim.PlugCamera(sim.CameraSpec(serialNumber=20240001, width=320, height=240))
    arrived.wait(5)
    bus.UnregisterCallback(handle)


if __name__ == "__main__":
    main()
