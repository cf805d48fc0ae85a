"""The control calls shared by every service: faults and counters. They live
under "/_dev/" on the API address, a path the hub never uses."""

from .server import error_reply, json_reply


def install(services):
    def add_fault(request):
        wanted = request.json()
        fault_id = services.faults.add(wanted) if wanted is not None else None
        if fault_id is None:
            return error_reply(400, "bad_fault")
        return json_reply(200, {"id": fault_id})

    def clear_faults(_request):
        services.faults.clear()
        return json_reply(200, {})

    def release(request):
        wanted = request.json() or {}
        if not services.faults.release(wanted.get("id")):
            return error_reply(404, "unknown_fault")
        return json_reply(200, {})

    def counters(_request):
        return json_reply(200, services.counters())

    services.add_control("fault", add_fault)
    services.add_control("clear-faults", clear_faults)
    services.add_control("release", release)
    services.add_control("counters", counters)
