#!/usr/bin/env python3
"""Checks the container file and the Kubernetes manifests of vistrane-server.

Usage: check_deploy.py DEPLOY_DIR [SERVER_BINARY]

Reads every manifest with a YAML parser and checks what keeps the service safe and
schedulable: probes on the server's own endpoints, resource requests and limits that hold
the workers, a read-only root file system with a writable folder for uploads, a non-root
security context, and a Service, an autoscaler and a disruption budget that select the
Deployment's pods. With the server binary, every VISTRANE_* variable the manifests set must
be one the server reads. Exit 0 when all holds; each problem is printed.
"""
import pathlib
import re
import subprocess
import sys

import yaml

problems = []


def check(ok, message):
    if not ok:
        problems.append(message)


def quantity(text):
    """Kubernetes quantities to numbers: '500m' cores, '2Gi' bytes."""
    text = str(text)
    units = {"m": 1e-3, "Ki": 2**10, "Mi": 2**20, "Gi": 2**30, "K": 1e3, "M": 1e6, "G": 1e9}
    for unit, factor in sorted(units.items(), key=lambda u: -len(u[0])):
        if text.endswith(unit):
            return float(text[: -len(unit)]) * factor
    return float(text)


def server_bytes(text):
    """The server's sizes: 64M, 2G, 512k (powers of two)."""
    factors = {"k": 2**10, "m": 2**20, "g": 2**30}
    last = text[-1].lower()
    return int(text[:-1]) * factors[last] if last in factors else int(text)


def main():
    deploy = pathlib.Path(sys.argv[1])
    server = sys.argv[2] if len(sys.argv) > 2 else None
    docs = []
    for path in sorted((deploy / "kubernetes").glob("*.yaml")):
        docs += [d for d in yaml.safe_load_all(path.read_text()) if d]
    by_kind = {}
    for d in docs:
        by_kind.setdefault(d["kind"], []).append(d)
    for kind in ["Deployment", "Service", "HorizontalPodAutoscaler", "PodDisruptionBudget"]:
        check(kind in by_kind, f"no {kind}")
    if problems:
        return

    deployment = by_kind["Deployment"][0]
    name = deployment["metadata"]["name"]
    pod = deployment["spec"]["template"]
    labels = pod["metadata"]["labels"]
    spec = pod["spec"]
    check(deployment["spec"]["selector"]["matchLabels"].items() <= labels.items(),
          "the Deployment's selector does not match its pods")
    pod_security = spec.get("securityContext", {})
    check(pod_security.get("runAsNonRoot") is True, "pod: runAsNonRoot is not true")
    check(pod_security.get("runAsUser", 0) != 0, "pod: runs as user 0")
    (container,) = spec["containers"]
    env = {e["name"]: str(e.get("value", "")) for e in container.get("env", [])}
    ports = {p.get("name"): p["containerPort"] for p in container["ports"]}

    # Probes: readiness on /ready (false while draining), liveness on /health.
    for probe, path in [("readinessProbe", "/ready"), ("livenessProbe", "/health")]:
        get = container.get(probe, {}).get("httpGet", {})
        check(get.get("path") == path, f"{probe} does not ask {path}")
        port = get.get("port")
        check(ports.get(port, port) in ports.values(), f"{probe} asks a port the container does not open")
    listen = env.get("VISTRANE_LISTEN", "127.0.0.1:8080")
    check(listen.rsplit(":", 1)[0] in ("0.0.0.0", "[::]", "::"), "VISTRANE_LISTEN does not listen beyond loopback")
    check(int(listen.rsplit(":", 1)[1]) in ports.values(), "VISTRANE_LISTEN's port is not the container's port")

    # Resources: requests and limits for both, requests within limits, workers within memory.
    res = container.get("resources", {})
    for what in ["cpu", "memory"]:
        request = res.get("requests", {}).get(what)
        limit = res.get("limits", {}).get(what)
        check(request is not None, f"no {what} request")
        check(limit is not None, f"no {what} limit")
        if request is not None and limit is not None:
            check(quantity(request) <= quantity(limit), f"{what} request above its limit")
    if "VISTRANE_WORKERS" in env and "VISTRANE_MEMORY_LIMIT" in env and "memory" in res.get("limits", {}):
        workers = int(env["VISTRANE_WORKERS"])
        check(workers * server_bytes(env["VISTRANE_MEMORY_LIMIT"]) < quantity(res["limits"]["memory"]),
              "the workers' memory limits add up to more than the container's")
        check(workers <= quantity(res["limits"]["cpu"]) * 2, "more workers than the CPU limit can run")

    # Security context: read-only root, no escalation, no capabilities.
    security = container.get("securityContext", {})
    check(security.get("readOnlyRootFilesystem") is True, "the root file system is not read-only")
    check(security.get("allowPrivilegeEscalation") is False, "privilege escalation is allowed")
    check("ALL" in security.get("capabilities", {}).get("drop", []), "capabilities are not all dropped")
    check(security.get("runAsNonRoot", pod_security.get("runAsNonRoot")) is True, "container may run as root")
    temp = env.get("VISTRANE_TEMP_DIR", "/tmp")
    mounts = {m["mountPath"]: m["name"] for m in container.get("volumeMounts", [])}
    volumes = {v["name"]: v for v in spec.get("volumes", [])}
    check(temp in mounts and "emptyDir" in volumes.get(mounts.get(temp), {}),
          f"no writable volume at {temp} for the uploads")
    grace = float(env.get("VISTRANE_GRACE_PERIOD", "30"))
    check(spec.get("terminationGracePeriodSeconds", 30) > grace,
          "Kubernetes kills the pod before the server's grace period ends")

    service = by_kind["Service"][0]
    check(service["spec"]["selector"].items() <= labels.items(), "the Service selects no pod of the Deployment")
    for p in service["spec"]["ports"]:
        target = p.get("targetPort", p["port"])
        check(ports.get(target, target) in ports.values(), "the Service sends to a port the pods do not open")
    hpa = by_kind["HorizontalPodAutoscaler"][0]
    target = hpa["spec"]["scaleTargetRef"]
    check(target["kind"] == "Deployment" and target["name"] == name, "the autoscaler scales something else")
    check(any(m.get("resource", {}).get("name") == "cpu" for m in hpa["spec"]["metrics"]),
          "the autoscaler does not follow CPU")
    check(hpa["spec"].get("minReplicas", 1) >= 2, "fewer than two replicas at the least")
    pdb = by_kind["PodDisruptionBudget"][0]
    check(pdb["spec"]["selector"]["matchLabels"].items() <= labels.items(), "the disruption budget selects no pod")

    # Every variable is one the server reads.
    if server:
        help_text = subprocess.run([server, "--help"], capture_output=True, text=True).stdout
        for var in env:
            check(var in help_text, f"{var} is not a variable of vistrane-server")

    # The container file: Debian, a non-root user, a health check on /health.
    containerfile = (deploy / "Containerfile").read_text()
    froms = re.findall(r"^FROM\s+(\S+)", containerfile, re.M)
    check(froms and all(f.startswith("debian:") for f in froms), "the image is not built on Debian")
    users = re.findall(r"^USER\s+(\S+)", containerfile, re.M)
    check(users and users[-1].split(":")[0] not in ("0", "root"), "the image runs as root")
    check(re.search(r"^HEALTHCHECK .*?/health", containerfile, re.M | re.S) is not None, "no health check on /health")
    check(f"EXPOSE {int(listen.rsplit(':', 1)[1])}" in containerfile, "the image exposes another port")


if __name__ == "__main__":
    main()
    for p in problems:
        print("deploy:", p)
    sys.exit(1 if problems else 0)
