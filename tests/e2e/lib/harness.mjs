// Starts the real Halvix executable under WebKitWebDriver, each start with its own D-Bus session
// and a profile (HOME) that can be kept across restarts, and talks to its page.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { WebDriver } from './webdriver.mjs';
import { forwardIntoNamespace } from './netns.mjs';
import { ended, hasEnded, livingInGroup } from './processes.mjs';
import { waitingFor } from './waits.mjs';

export const binary = process.env.HALVIX_BINARY ?? new URL('../../../out/halvix', import.meta.url).pathname;
export const identifier = 'app.halvix.player';

// What the app loads on first use: FFmpeg's libraries for the player, libsmbclient's for SMB.
export const decoderLibraries = /\/lib(avcodec|avformat|avutil|swresample)\.so/;
export const smbLibraries = /\/(libsmbclient\.so|samba\/)/;

export function newProfile() {
	return mkdtempSync(join(tmpdir(), 'halvix-profile-'));
}

export function localDataDir(profile) {
	return join(profile, '.local', 'share', identifier);
}

async function freePort() {
	return new Promise((resolve, reject) => {
		const server = createServer();
		server.unref();
		server.on('error', reject);
		server.listen(0, '127.0.0.1', () => {
			const { port } = server.address();
			server.close(() => resolve(port));
		});
	});
}

export function waitFor(condition, { timeout = 15000, interval = 50, what = 'condition' } = {}) {
	return waitingFor(
		what,
		(async () => {
			const deadline = Date.now() + timeout;
			let last;
			while (Date.now() < deadline) {
				try {
					const value = await condition();
					if (value) return value;
				} catch (error) {
					last = error;
				}
				await new Promise((r) => setTimeout(r, interval));
			}
			throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
		})()
	);
}

// Ends the driver's process group (the driver, its bus and the app with its engine's processes) and waits
// until none of it is left: WebKit's helper processes can outlive the UI process for a moment, holding
// the profile's storage that the next start on this profile opens. A zombie holds nothing and is not
// waited for; nor is an 'exit' of the driver's process, which may have come already.
async function endGroup(child) {
	const gone = () => hasEnded(child) && livingInGroup(child.pid).length === 0;
	const signalGroup = (signal) => {
		try {
			process.kill(-child.pid, signal);
		} catch {
			// the whole group is gone already
		}
	};
	signalGroup('SIGTERM');
	try {
		await waitFor(gone, { timeout: 10000, what: 'the app processes to end' });
	} catch {
		signalGroup('SIGKILL');
		await waitFor(gone, { what: 'the app processes to be killed' });
	}
}

// One running app: `session` is its WebDriver session, `output()` what the app printed.
export class RunningApp {
	constructor({ profile, args, env, keyring, netns, driver, session, child, busFile, chunks, forward }) {
		Object.assign(this, {
			profile,
			args,
			env,
			keyring,
			netns,
			driver,
			session,
			child,
			busFile,
			chunks,
			forward
		});
	}

	output() {
		return Buffer.concat(this.chunks).toString('utf8');
	}

	log() {
		const file = join(localDataDir(this.profile), 'logs', 'Halvix.log');
		return existsSync(file) ? readFileSync(file, 'utf8') : '';
	}

	// Calls a native command from the page; resolves with {ok, value} or {ok: false, error}.
	invoke(cmd, args = {}) {
		return this.session.executeAsync(
			`const [cmd, args, done] = arguments;
			 window.webkit.messageHandlers.halvix.postMessage({ cmd, args }).then(
				(reply) => done(JSON.parse(reply)),
				(error) => done({ ok: false, error: 'postMessage failed: ' + error }));`,
			cmd,
			args
		);
	}

	// Runs an async function body in the page: `done(value)` ends it.
	run(body, ...args) {
		return this.session.executeAsync(
			`const done = arguments[arguments.length - 1]; const args = Array.from(arguments).slice(0, -1);
			 (async () => { ${body} })().then(done, (e) => done({ __error: String(e && e.message || e) }));`,
			...args
		);
	}

	// Waits for the page's test hooks, which the page installs once it has started.
	waitForHooks(what = 'test hooks') {
		return waitFor(() => this.session.execute('return !!window.__halvixTest;'), { what });
	}

	// Runs like `run`, with `hooks` bound to the page's test hooks; the page's error is thrown, not returned.
	async inPage(body, ...args) {
		const result = await this.run(`const hooks = window.__halvixTest; ${body}`, ...args);
		if (result?.__error) throw new Error(result.__error);
		return result;
	}

	// Goes to an app path through the page's own router.
	goto(path) {
		return this.inPage('await hooks.goto(args[0]);', path);
	}

	// Runs `setup` and reloads the page, then waits for the new document's test hooks: the old
	// document answers every probe until the reload has really begun, so it is marked first.
	async reload(setup = '', ...args) {
		await this.session.execute(
			`${setup}; window.__beforeReload = true; setTimeout(() => location.reload());`,
			...args
		);
		await waitFor(
			() =>
				this.session.execute(
					'return window.__beforeReload === undefined && document.readyState === "complete" && !!window.__halvixTest;'
				),
			{ what: 'the reloaded page' }
		);
	}

	// The app's own process, among the driver's, the bus's and the engine's of its group.
	pid() {
		const name = basename(binary).slice(0, 15);
		const processes = execFileSync('ps', ['-o', 'pid=,comm=', '-g', String(this.child.pid)], {
			encoding: 'utf8'
		});
		const line = processes.split('\n').find((l) => l.trim().split(/\s+/)[1] === name);
		if (!line) throw new Error(`no ${name} process in the app's group`);
		return Number(line.trim().split(/\s+/)[0]);
	}

	// The files mapped into the app's own process whose paths match `pattern`, each once.
	mappedFiles(pattern) {
		const paths = readFileSync(`/proc/${this.pid()}/maps`, 'utf8')
			.split('\n')
			.map((line) => line.split(/\s+/)[5])
			.filter((path) => path && pattern.test(path));
		return [...new Set(paths)];
	}

	// The live processes of the app and of its engine (not the driver's or the bus's), by pid.
	appProcesses() {
		const name = basename(binary).slice(0, 15);
		const processes = execFileSync('ps', ['-o', 'pid=,stat=,comm=', '-g', String(this.child.pid)], {
			encoding: 'utf8'
		});
		return processes
			.split('\n')
			.map((line) => line.trim().split(/\s+/))
			.filter(([, stat, comm]) => stat && !stat.startsWith('Z'))
			.filter(([, , comm]) => comm === name || (comm.startsWith('WebKit') && comm !== 'WebKitWebDriver'))
			.map(([pid]) => Number(pid));
	}

	// Waits for the app to end by itself, the engine's processes with it, as it does once its window is closed.
	waitForExit() {
		return waitFor(() => this.appProcesses().length === 0, { what: 'the app to end by itself' });
	}

	busAddress() {
		return readFileSync(this.busFile, 'utf8').trim();
	}

	// Launches the executable a second time on the same D-Bus session and waits for it to end. The bus
	// listens on an abstract socket, which only its own network namespace reaches.
	launchSecond(args = []) {
		const command = this.netns ? ['ip', 'netns', 'exec', this.netns, binary, ...args] : [binary, ...args];
		return new Promise((resolve) => {
			const out = [];
			const child = spawn(command[0], command.slice(1), {
				env: { ...process.env, ...this.env, HOME: this.profile, DBUS_SESSION_BUS_ADDRESS: this.busAddress() }
			});
			child.stdout.on('data', (d) => out.push(d));
			child.stderr.on('data', (d) => out.push(d));
			ended(child, 'the second launch').then(() =>
				resolve({ code: child.exitCode, output: Buffer.concat(out).toString('utf8') })
			);
		});
	}

	async stop() {
		try {
			try {
				await this.session.delete();
			} catch {
				// the window may already be gone
			}
			// Its window closed, the app ends by itself, the engine writing its storage on the way out; ending
			// the group before would cut that short.
			try {
				await this.waitForExit();
			} catch {
				// ended below, with the driver and the bus
			}
			await endGroup(this.child);
		} finally {
			await this.forward?.close();
		}
	}

	async restart(overrides = {}) {
		await this.stop();
		return startApp({
			profile: this.profile,
			args: this.args,
			env: this.env,
			keyring: this.keyring,
			netns: this.netns,
			...overrides
		});
	}
}

// Starts the app on `profile` (a new one by default) with `args` after the program path; with
// `keyring` an unlocked secret store (gnome-keyring) runs in its D-Bus session; with `netns` the app runs
// inside that network namespace (its display and profile reach it through the filesystem).
// `descriptors` sets the soft limit of descriptors that the app is started with.
export async function startApp({
	profile = newProfile(),
	args = [],
	env = {},
	keyring = false,
	netns,
	descriptors
} = {}) {
	// The SMB proxy and the export server start at every boot: never on the fixed ports that other runs may hold.
	env = { SMB_PROXY_PORT: String(await freePort()), EXPORT_SERVER_PORT: String(await freePort()), ...env };
	const unlock = keyring
		? 'printf halvix-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null; '
		: '';
	const limit = descriptors ? `ulimit -Sn ${descriptors}; ` : '';
	const port = await freePort();
	const busFile = join(profile, '.halvix-test-bus');
	const chunks = [];
	const sessionCommand = [
		'dbus-run-session',
		'--',
		'sh',
		'-c',
		`${unlock}${limit}echo "$DBUS_SESSION_BUS_ADDRESS" > "$0"; exec WebKitWebDriver --port=${port}`,
		busFile
	];
	const command = netns ? ['ip', 'netns', 'exec', netns, ...sessionCommand] : sessionCommand;
	const child = spawn(
		command[0],
		command.slice(1),
		// Its own process group, so that stopping ends the driver, the app and their helpers alike.
		{ env: { ...process.env, ...env, HOME: profile, HALVIX_AUTOMATION: '1' }, detached: true }
	);
	child.stdout.on('data', (d) => chunks.push(d));
	child.stderr.on('data', (d) => chunks.push(d));

	// What was started is ended again when the start fails: a driver or relay left running holds the test
	// file's process open after its last test.
	let forward;
	let app;
	try {
		forward = netns ? await forwardIntoNamespace(netns, port, profile) : undefined;
		const driver = new WebDriver(`http://127.0.0.1:${forward?.port ?? port}`);
		await waitFor(() => driver.request('GET', '/status').then((s) => s.ready !== false), {
			what: 'WebKitWebDriver'
		});
		const session = await driver.newSession({ 'webkitgtk:browserOptions': { binary, args } });
		app = new RunningApp({
			profile,
			args,
			env,
			keyring,
			netns,
			driver,
			session,
			child,
			busFile,
			chunks,
			forward
		});
		await session.timeouts(30000);
		await waitFor(
			() =>
				session.execute('return document.readyState === "complete" && location.href.startsWith("app://");'),
			{ what: 'the embedded page' }
		);
		return app;
	} catch (error) {
		const cleanUp = app ? app.stop() : endGroup(child).finally(() => forward?.close());
		await cleanUp.catch((failure) => {
			error.message += `; ending what had started then failed too: ${failure.message}`;
		});
		throw error;
	}
}
