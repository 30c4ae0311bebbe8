// Acts on the process arguments the host hands over: the demo library, and a reset request that is only
// reported.
import { invoke } from '$lib/platform/native';
import { seedDemoLibrary } from './demo-library';

export async function handleLaunchArgs(): Promise<void> {
	try {
		const args = await invoke<string[]>('get_launch_args');
		const reset = args.indexOf('--reset');
		if (reset >= 0) console.log('Reset triggered with file:', args[reset + 1]);
		if (args.includes('--demo')) await seedDemoLibrary();
	} catch (error) {
		console.error('Failed to get launch args', error);
	}
}
